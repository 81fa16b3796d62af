#!/usr/bin/env bash
# Runs the built program on a virtual X server with a window manager and
# checks what only a real X11 session shows: the window's names, its size
# hints and decorations, centring by the outer frame at the first placement
# with no later move (at 96 and at 120 dpi), and Alt+F4 from the window
# manager ending it.
# Usage: x11_window.sh PATH/TO/Project2
set -Eeuo pipefail

# Longer than every step together on a busy machine, shorter than CTest's limit,
# so that a hang still ends with a FAIL line.
budget=50
if [[ ${1-} != --inner ]]; then
    status=0
    timeout --kill-after=15 "$budget" "$BASH" "$0" --inner "$@" || status=$?
    if ((status == 124 && SECONDS >= budget)); then
        echo "FAIL: the checks did not finish within $budget s"
    fi
    exit "$status"
fi
shift
program="$1"
source "$(dirname "$0")/../support/x-session.sh"
set -Eeuo pipefail
trap 'exit 143' TERM
# Any unexpected failure, a timed-out X client included, ends the run with a
# FAIL line; standard error, as it may happen inside a command substitution.
trap 'status=$?; echo "FAIL: line $LINENO: $BASH_COMMAND: $(
    ((status == 124)) && echo "no answer in time" || echo "status $status")" >&2; exit 1' ERR

client_w=346
client_h=425
screen_w=1280
screen_h=1024

[[ -x $program ]] || give_up "$program is not an executable file"

start_x "${screen_w}x${screen_h}"
start_window_manager

# xev is listening once it reports a property change of the root window.
watcher_listening() {
    timeout 5 xprop -root -format X11_WINDOW_WATCH 8s -set X11_WINDOW_WATCH ready
    grep -q X11_WINDOW_WATCH "$work/structure.log"
}
framed() { [[ $(timeout 5 xprop -id "$window" _NET_FRAME_EXTENTS) == *=* ]]; }

# Starts the program and waits for its framed window; sets window, pid,
# client_x and client_y. Records the frame's moves meanwhile.
start() {
    stdbuf -oL xev -root -event substructure -event property >"$work/structure.log" 2>&1 &
    local watcher=$!
    pids+=("$watcher")
    poll 5 watcher_listening || give_up "xev does not report the root window's events"
    "$program" 2>/dev/null &
    pid=$!
    pids+=("$pid")
    window=$(await_window)
    [[ -n $window ]] || give_up "no window of $program appeared"
    poll 5 framed || give_up "the window manager does not frame the window"
    # A placement corrected once the frame is known moves it 30-50 ms after
    # mapping; watch well past that.
    sleep 1
    kill "$watcher"
    local info
    info=$(timeout 5 xwininfo -id "$window")
    client_x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
    client_y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
}

# The frame's position at its mapping and at every move after it, one line each:
# "X Y WIDTH HEIGHT", from the log that start() recorded.
frame_positions() {
    local frame
    frame=$(timeout 5 xwininfo -id "$window" -tree | awk '/Parent window id/ {print $4}')
    awk -v frame="$frame" '
        /^[A-Za-z]+ event,/ { type = $1; next }
        index($0, "window " frame ",") && match($0, /\(-?[0-9]+,-?[0-9]+\), width [0-9]+, height [0-9]+/) {
            split(substr($0, RSTART, RLENGTH), f, /[(), ]+/)
            position = f[2] " " f[3] " " f[5] " " f[7]
            if (mapped && type == "ConfigureNotify") print position
        }
        type == "MapNotify" && index($0, "window " frame ",") && !mapped { mapped = 1; print position }
    ' "$work/structure.log"
}

# First placement final: mapped once, centred by its outer size, never moved.
check_first_placement() { # check_first_placement LABEL
    local positions first x y w h
    positions=$(frame_positions)
    first=$(head -1 <<<"$positions")
    if [[ -z $first ]]; then
        fail "$1: the frame's mapping was not seen"
        return
    fi
    read -r x y w h <<<"$first"
    expect "$1: frame mapped centred" "$x $y" \
        "$(((screen_w - w) / 2)) $(((screen_h - h) / 2))"
    if [[ $(sort -u <<<"$positions" | wc -l) == 1 ]]; then
        pass "$1: the frame does not move after mapping"
    else
        fail "$1: the frame moves after mapping: $(cut -d' ' -f1,2 <<<"$positions" | tr ' ' , | paste -sd' ')"
    fi
}

property() { timeout 5 xprop -id "$window" "$1" | sed 's/^[^=]*= //'; }

start
check_first_placement "96 dpi"
expect "WM_NAME" "$(property WM_NAME)" '"TAVELUN/LPT TEST "'
expect "_NET_WM_NAME" "$(property _NET_WM_NAME)" '"TAVELUN/LPT TEST "'
expect "_NET_WM_ICON_NAME" "$(property _NET_WM_ICON_NAME)" '"TAVELUN/LPT TEST"'
expect "WM_ICON_NAME" "$(property WM_ICON_NAME)" '"TAVELUN/LPT TEST"'
hints=$(timeout 5 xprop -id "$window" WM_NORMAL_HINTS)
expect "minimum size" "$(grep -o 'minimum size: .*' <<<"$hints")" "minimum size: 346 by 425"
expect "maximum size" "$(grep -o 'maximum size: .*' <<<"$hints")" "maximum size: 346 by 425"

# _MOTIF_WM_HINTS: flags, functions, decorations. Maximise is function bit
# 0x10 and decoration bit 0x40; minimise and close are there.
read -r _ functions decorations _ < <(property _MOTIF_WM_HINTS | tr -d ',')
expect "no maximise function" "$((functions & 0x10))" 0
expect "no maximise button" "$((decorations & 0x40))" 0
expect "minimise function" "$((functions & 0x08))" 8
expect "close function" "$((functions & 0x20))" 32
if [[ $(property _NET_WM_ALLOWED_ACTIONS) == *MAXIMIZE* ]]; then
    fail "the window manager offers maximise"
else
    pass "the window manager offers no maximise"
fi

# Centred by its outer size on the desktop.
read -r left right top bottom < <(property _NET_FRAME_EXTENTS | tr -d ',')
outer_w=$((client_w + left + right))
outer_h=$((client_h + top + bottom))
expect "frame left" "$((client_x - left))" "$(((screen_w - outer_w) / 2))"
expect "frame top" "$((client_y - top))" "$(((screen_h - outer_h) / 2))"

timeout 5 xdotool windowactivate --sync "$window"
timeout 5 xdotool key e
await_exit "$pid"

# Xft.dpi 120: the larger window is placed by its frame as well.
timeout 5 xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER $'Xft.dpi:\t120\n'
start
check_first_placement "120 dpi"
timeout 5 xdotool windowactivate --sync "$window"
timeout 5 xdotool key alt+F4
await_exit "$pid"
expect "Alt+F4 ends the program with 0" "$code" 0

finish
