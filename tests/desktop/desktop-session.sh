#!/usr/bin/env bash
# Usage: desktop-session.sh PROGRAM DESKTOP_ENTRY
#
# Starts PROGRAM on a private X server with its own D-Bus session and checks
# it as a desktop and a screen reader see it: the window's WM_CLASS matches
# the entry's StartupWMClass, the window carries the 42 x 42 icon, and
# accessibility.py drives the window through the AT-SPI bus and presses Exit,
# after which the program ends with status 0.
set -euo pipefail

if [[ $# -ne 2 ]]; then
    echo "usage: $0 PROGRAM DESKTOP_ENTRY" >&2
    exit 2
fi
if [[ -z "${PROJECT2_DESKTOP_SESSION:-}" ]]; then
    export PROJECT2_DESKTOP_SESSION=1
    exec xvfb-run -a -s "-screen 0 1024x768x24" dbus-run-session -- bash "$0" "$@"
fi

program=$1
entry=$2
here="$(cd "$(dirname "$0")" && pwd)"

# Qt joins the accessibility bus only when asked to.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export QT_QPA_PLATFORM=xcb

"$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

window="$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" | head -n 1)" || true
if [[ -z "$window" ]]; then
    echo "FAIL: no window of $program appeared" >&2
    exit 1
fi

expected_class="$(sed -n 's/^StartupWMClass=//p' "$entry")"
wm_class="$(xprop -id "$window" WM_CLASS)"
echo "$wm_class"
if [[ "$wm_class" != "WM_CLASS(STRING) = \"$expected_class\", \"$expected_class\"" ]]; then
    echo "FAIL: WM_CLASS does not match StartupWMClass=$expected_class of $entry" >&2
    exit 1
fi

# _NET_WM_ICON holds width, height, then the pixels of each size.
icon_size="$(xprop -id "$window" -notype 32c _NET_WM_ICON | sed -n 's/^_NET_WM_ICON = \([0-9]*\), \([0-9]*\),.*/\1 x \2/p')"
echo "_NET_WM_ICON: $icon_size"
if [[ "$icon_size" != "42 x 42" ]]; then
    echo "FAIL: the window icon is not the 42 x 42 program icon" >&2
    exit 1
fi

/usr/bin/python3 "$here/accessibility.py"

status=0
for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    echo "FAIL: $program still runs after Exit" >&2
    exit 1
fi
wait "$pid" || status=$?
trap - EXIT
echo "$program ended with status $status"
[[ $status -eq 0 ]]
