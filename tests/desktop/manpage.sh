#!/usr/bin/env bash
# Usage: manpage.sh PAGE VERSION
#
# Checks the manual page as man and the whatis index read it: it renders
# without a warning, its NAME line indexes, it has the sections a reader
# looks for, and its header carries the program's version.
set -uo pipefail

if [[ $# -ne 2 ]]; then
    echo "usage: $0 PAGE VERSION" >&2
    exit 2
fi
page=$1
version=$2
status=0

fail() {
    echo "FAIL: $*"
    status=1
}

for tool in man lexgrog; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool not found (Debian package man-db)"; exit 1; }
done

for width in 80 60; do
    warnings="$(MANWIDTH=$width LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)"
    [[ -z "$warnings" ]] || fail "man at width $width warns: $warnings"
done

index="$(lexgrog "$page")" || fail "lexgrog finds no NAME line: $index"
[[ "$index" == *'"Project2 - '* ]] || fail "lexgrog indexes '$index', not Project2"

text="$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null)"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS WIRING "PORT ACCESS" DIAGNOSTICS FILES ENVIRONMENT "EXIT STATUS"; do
    grep -qx "$section" <<<"$text" || fail "no $section section"
done
grep -q "Project2 $version" <<<"$text" || fail "the header does not name version $version"

[[ $status -eq 0 ]] && echo "PASS: $page renders cleanly and names version $version"
exit $status
