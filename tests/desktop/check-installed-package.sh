#!/usr/bin/env bash
# Usage: check-installed-package.sh BUILD_DIR
#
# Builds the Debian package with dpkg-buildpackage in BUILD_DIR/debian-src
# (build-deb.sh, which reuses the package when the sources are unchanged),
# installs it on this machine with apt as a user would, checks the installed
# program, its hardening, manual page and desktop entry, runs the installed
# program through desktop-session.sh, and removes the package again, leaving
# none of its files behind. Needs root or sudo; refuses to run when the
# package is already installed, so that it never removes a copy it did not
# install.
set -euo pipefail

if [[ $# -ne 1 || ! -f "$1/CMakeCache.txt" ]]; then
    echo "usage: $0 BUILD_DIR (a configured and built Project2 build folder)" >&2
    exit 2
fi
build="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
sudo=()
[[ "$(id -u)" -ne 0 ]] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

work="$(mktemp -d)"
package=""
cleanup() {
    if [[ -n "$package" ]] && installed "$package"; then
        "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=300 remove -y -q "$package" >/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

deb="$(bash "$here/build-deb.sh" "$here/../.." "$build/debian-src")" || fail "the package was not built"
name="$(dpkg-deb --field "$deb" Package)"
if installed "$name"; then
    echo "FAIL: $name is already installed here; remove it first (apt-get remove $name)" >&2
    exit 1
fi
package="$name"

echo "apt install $(basename "$deb")"
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=300 install -y -q "$deb" >/dev/null
installed "$package" || fail "apt did not install $package"

program=/usr/bin/Project2
[[ -x "$program" ]] || fail "$program is not installed"
dpkg -L "$package" | grep -qx "$program" || fail "$program does not belong to $package"

missing="$(ldd "$program" | grep 'not found' || true)"
[[ -z "$missing" ]] || fail "$program lacks libraries: $missing"
echo "ldd $program: every library found"
# Debian 12's C start files carry no control-flow protection property, so no
# program built on it has one; every other feature must be there.
hardening-check --nocfprotection "$program" || fail "$program lacks some of Debian's hardening"

page="$(man -w Project2 2>&1)" || fail "man finds no page for Project2: $page"
dpkg -L "$package" | grep -qx "$page" || fail "man shows $page, which $package did not install"
warnings="$(MANWIDTH=80 man --warnings Project2 2>&1 >/dev/null)"
[[ -z "$warnings" ]] || fail "man Project2 warns: $warnings"
MANWIDTH=80 man Project2 2>/dev/null | grep -q "Project2 - set the data pins" \
    || fail "man Project2 does not show the page's NAME line"
echo "man Project2: $page"

entries=($(dpkg -L "$package" | grep '^/usr/share/applications/.*\.desktop$'))
[[ ${#entries[@]} -eq 1 ]] || fail "expected one desktop entry in $package, found ${#entries[@]}"
entry="${entries[0]}"
desktop-file-validate "$entry" || fail "$entry does not validate"
exec_command="$(sed -n 's/^Exec=//p' "$entry" | head -n 1)"
resolved="$(command -v "${exec_command%% *}" || true)"
[[ -n "$resolved" && "$(readlink -f "$resolved")" == "$program" ]] \
    || fail "Exec=$exec_command of $entry does not start $program (PATH gives '${resolved}')"
echo "$entry: Exec=$exec_command starts $program"
icon="$(sed -n 's/^Icon=//p' "$entry" | head -n 1)"
compgen -G "/usr/share/icons/hicolor/*/apps/$icon.png" >/dev/null \
    || fail "no hicolor icon named $icon is installed"
echo "$entry: Icon=$icon is installed"
for metainfo in $(dpkg -L "$package" | grep '^/usr/share/metainfo/'); do
    appstreamcli validate --no-net "$metainfo" >/dev/null || fail "$metainfo does not validate"
done

bash "$here/desktop-session.sh" "$program" "$entry"

shipped=()
while read -r path; do
    [[ -d "$path" ]] || shipped+=("$path")
done < <(dpkg -L "$package")
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=300 remove -y -q "$package" >/dev/null
for path in "${shipped[@]}"; do
    [[ ! -e "$path" ]] || fail "$path is still there after apt-get remove"
done
status="$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || true)"
[[ -z "$status" || "$status" == "un "* ]] || fail "dpkg still records $package after apt-get remove: '$status'"
echo "$package removed: none of its ${#shipped[@]} files left, no record in dpkg"
