#!/usr/bin/env bash
# Usage: build-deb.sh SOURCE_DIR WORK_DIR
#
# Builds the Debian package with dpkg-buildpackage -us -uc -b from a copy of
# SOURCE_DIR in WORK_DIR/project2 and prints the path of the .deb. The copy
# keeps dpkg-buildpackage's results (written beside the source tree) inside
# WORK_DIR and leaves the checkout untouched. It holds the files that git
# tracks or would track, so build folders in the checkout stay out. When the
# copied sources are the same as at the last build, that package is reused.
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

if [[ $# -ne 2 || ! -f "$1/debian/control" ]]; then
    echo "usage: $0 SOURCE_DIR WORK_DIR (SOURCE_DIR: a Project2 checkout)" >&2
    exit 2
fi
source="$(cd "$1" && pwd)"
mkdir -p "$2"
work="$(cd "$2" && pwd)"
git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1 \
    || fail "$source is not a git checkout; the copy is made from git's file list"

staged="$work/project2.new"
rm -rf "$staged"
mkdir "$staged"
# Files deleted from the checkout but still tracked are skipped.
git -C "$source" ls-files -z --cached --others --exclude-standard \
    | (cd "$source" && tar --null -T - --ignore-failed-read --warning=no-failed-read -cf -) \
    | tar -C "$staged" -xf -
sum="$(cd "$staged" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum)"

tree="$work/project2"
if [[ -f "$work/sources.sha256" && "$(cat "$work/sources.sha256")" == "$sum" ]]; then
    debs=("$work"/project2_*.deb)
    if [[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]]; then
        rm -rf "$staged"
        echo "${debs[0]}"
        exit 0
    fi
fi

rm -rf "$tree" "$work"/project2_* "$work"/project2-dbgsym_* "$work/sources.sha256"
mv "$staged" "$tree"
# Four jobs: CTest counts the test that calls this as four of its slots
# (PROCESSORS), so the build takes no more of the machine than it was given.
if ! (cd "$tree" && dpkg-buildpackage -us -uc -b --jobs-try=4) >"$work/build.log" 2>&1; then
    tail -n 40 "$work/build.log" >&2
    fail "dpkg-buildpackage failed; the whole log is $work/build.log"
fi
debs=("$work"/project2_*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || fail "dpkg-buildpackage made no single project2 .deb in $work"
echo "$sum" >"$work/sources.sha256"
echo "${debs[0]}"
