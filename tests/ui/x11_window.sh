#!/usr/bin/env bash
# Runs the built program on a virtual X server with a window manager and
# checks what only a real X11 session shows: the window's names, class and icon,
# its size hints and decorations, centring by the outer frame, the density
# taken from Xft.dpi with one scaling only, and ending by E or Alt+F4.
# Usage: x11_window.sh PATH/TO/Project2
set -euo pipefail
program="$1"
failures=0
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect() { # expect NAME ACTUAL WANTED
    if [[ "$2" == "$3" ]]; then echo "ok: $1"; else fail "$1: got '$2', wanted '$3'"; fi
}

exec 3< <(Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 4>&1 2>/dev/null)
pids+=($!)
read -r -t 10 number <&3 || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$number"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

# Starts the program and waits for its framed window; sets window and pid.
start() {
    "$program" 2>/dev/null &
    pid=$!
    pids+=("$pid")
    window=$(timeout 10 xdotool search --sync --class Project2 | head -1)
    for _ in $(seq 50); do
        xprop -id "$window" _NET_FRAME_EXTENTS | grep -q '=' && break
        sleep 0.1
    done
    sleep 0.3
}

# Waits up to 5 s for the program to end; sets code to its exit code.
await_exit() {
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        code="still running"
        return
    fi
    code=0
    wait "$pid" || code=$?
}

property() { xprop -id "$window" "$1" | sed 's/^[^=]*= //'; }

start
expect "WM_NAME" "$(property WM_NAME)" '"TAVELUN/LPT TEST "'
expect "_NET_WM_NAME" "$(property _NET_WM_NAME)" '"TAVELUN/LPT TEST "'
expect "_NET_WM_ICON_NAME" "$(property _NET_WM_ICON_NAME)" '"TAVELUN/LPT TEST"'
expect "WM_ICON_NAME" "$(property WM_ICON_NAME)" '"TAVELUN/LPT TEST"'
expect "WM_CLASS" "$(property WM_CLASS)" '"Project2", "Project2"'
expect "window icon" "$(xprop -id "$window" _NET_WM_ICON | grep -o 'Icon (42 x 42)' | head -1)" \
    "Icon (42 x 42)"
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
expect "minimum size" "$(grep -o 'minimum size: .*' <<<"$hints")" "minimum size: 346 by 425"
expect "maximum size" "$(grep -o 'maximum size: .*' <<<"$hints")" "maximum size: 346 by 425"

# _MOTIF_WM_HINTS: flags, functions, decorations. Maximise is function bit
# 0x10 and decoration bit 0x40; minimise and close are there.
read -r _ functions decorations _ < <(property _MOTIF_WM_HINTS | tr -d ',')
expect "no maximise function" "$((functions & 0x10))" 0
expect "no maximise button" "$((decorations & 0x40))" 0
expect "minimise function" "$((functions & 0x08))" 8
expect "close function" "$((functions & 0x20))" 32
if property _NET_WM_ALLOWED_ACTIONS | grep -q MAXIMIZE; then
    fail "the window manager offers maximise"
else
    echo "ok: the window manager offers no maximise"
fi

# Centred by its outer size on the 1280 x 1024 desktop.
read -r left right top bottom < <(property _NET_FRAME_EXTENTS | tr -d ',')
info=$(xwininfo -id "$window")
x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
outer_w=$((346 + left + right))
outer_h=$((425 + top + bottom))
expect "frame left" "$((x - left))" "$(((1280 - outer_w) / 2))"
expect "frame top" "$((y - top))" "$(((1024 - outer_h) / 2))"

xdotool windowactivate --sync "$window"
xdotool key e
await_exit
expect "E ends the program with 0" "$code" 0

# Xft.dpi 120: the form scales itself by 16/13; Qt adds no scaling of its own.
xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER $'Xft.dpi:\t120\n'
start
info=$(xwininfo -id "$window")
expect "client size at 120 dpi" \
    "$(awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}' <<<"$info")" "426x523"
xdotool windowactivate --sync "$window"
xdotool key alt+F4
await_exit
expect "Alt+F4 ends the program with 0" "$code" 0

if ((failures > 0)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
