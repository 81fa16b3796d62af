#!/usr/bin/env bash
# Usage: desktop-session.sh PROGRAM DESKTOP_ENTRY
#
# Starts PROGRAM on a private X server with its own D-Bus session and checks
# it as a desktop and a screen reader see it: the window's WM_CLASS matches
# the entry's StartupWMClass, the window carries the 42 x 42 icon, and
# accessibility.py drives the window through the AT-SPI bus and presses Exit,
# after which the program ends with status 0.
if [[ $# -ne 2 ]]; then
    echo "usage: $0 PROGRAM DESKTOP_ENTRY" >&2
    exit 2
fi
program=$1
entry=$2
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/x-session.sh"

start_x 1024x768
start_bus
# Qt joins the accessibility bus only when asked to.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb

"$program" &
pid=$!
pids+=("$pid")

window=$(await_window --pid "$pid")
[[ -n "$window" ]] || give_up "no window of $program appeared"

expected_class="$(sed -n 's/^StartupWMClass=//p' "$entry")"
expect "WM_CLASS is StartupWMClass of $entry" "$(xprop -id "$window" WM_CLASS)" \
    "WM_CLASS(STRING) = \"$expected_class\", \"$expected_class\""

# _NET_WM_ICON holds width, height, then the pixels of each size.
expect "the window icon is the 42 x 42 program icon" \
    "$(xprop -id "$window" -notype 32c _NET_WM_ICON |
        sed -n 's/^_NET_WM_ICON = \([0-9]*\), \([0-9]*\),.*/\1 x \2/p')" "42 x 42"

if /usr/bin/python3 -B "$here/accessibility.py"; then
    await_exit "$pid"
    expect "Exit pressed on the accessibility bus ends it with status 0" "$code" 0
else
    fail "accessibility.py"
fi
finish
