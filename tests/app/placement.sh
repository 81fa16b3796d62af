#!/usr/bin/env bash
# Where the window lands on a 3000 x 1920 X screen cut into monitors of
# several shapes by xrandr, under a window manager that frames it. The frame
# is centred on the whole virtual screen, across two monitors too; only where
# that would leave part of it on no monitor (a landscape monitor beside a
# portrait one) does it move the least distance onto the monitor holding most
# of it.
# Usage: placement.sh PATH/TO/Project2
source "$(dirname "$0")/../support/x-session.sh"
program="$1"

readonly ScreenW=3000 ScreenH=1920
readonly FrameTimeout=5 # seconds for the window manager to frame the window
readonly MoveDelay=1    # seconds for a placement corrected after framing

monitor_names=()
# set_monitors "W H X Y" ...: replaces the monitors by these, 96 dpi each.
# The first takes the screen's output, which retires the automatic monitor.
set_monitors() {
    local name
    for name in "${monitor_names[@]}"; do xrandr --delmonitor "$name"; done
    monitor_names=()
    local output=screen monitor w h x y
    for monitor in "$@"; do
        read -r w h x y <<<"$monitor"
        name="m${#monitor_names[@]}"
        xrandr --setmonitor "$name" "$w/$((w * 254 / 960))x$h/$((h * 254 / 960))+$x+$y" \
            "$output" >/dev/null || fail "xrandr does not make the monitor $monitor"
        monitor_names+=("$name")
        output=none
    done
}

window_manager=
# The window manager's check window exists while a manager runs.
window_manager_running() {
    local owner
    owner=$(timeout 5 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null |
        awk '/window id/ {print $NF}')
    [[ -n $owner ]] && timeout 5 xwininfo -id "$owner" >/dev/null 2>&1
}
window_manager_gone() { ! window_manager_running; }
# A window manager that has read the current monitors.
restart_window_manager() {
    if [[ -n $window_manager ]]; then
        kill "$window_manager"
        wait "$window_manager" 2>/dev/null
        if ! poll 10 window_manager_gone; then
            fail "openbox does not leave the screen"
            finish
        fi
    fi
    openbox >/dev/null 2>&1 &
    window_manager=$!
    pids+=("$window_manager")
    if ! poll 10 window_manager_running; then
        fail "openbox does not take the screen"
        finish
    fi
}

# Starts the program and sets outer to the frame's "X Y WIDTH HEIGHT" once
# the window manager has framed it and any correcting move is through.
place_window() {
    outer=
    "$program" 2>/dev/null &
    local pid=$!
    pids+=("$pid")
    local window
    window=$(await_window)
    if [[ -z $window ]]; then
        fail "$layout: no window"
        return 1
    fi
    framed() { [[ $(timeout 5 xprop -id "$window" _NET_FRAME_EXTENTS) == *=* ]]; }
    if ! poll "$FrameTimeout" framed; then
        fail "$layout: the window manager does not frame the window"
        kill "$pid"
        return 1
    fi
    sleep "$MoveDelay"
    local left right top bottom info x y w h
    IFS=', ' read -r left right top bottom < <(timeout 5 xprop -id "$window" _NET_FRAME_EXTENTS |
        sed 's/.*= //')
    info=$(timeout 5 xwininfo -id "$window")
    x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
    w=$(awk '/Width:/ {print $2}' <<<"$info")
    h=$(awk '/Height:/ {print $2}' <<<"$info")
    outer="$((x - left)) $((y - top)) $((w + left + right)) $((h + top + bottom))"
    echo "$layout: frame at $outer"
    kill "$pid"
    wait "$pid" 2>/dev/null
    return 0
}

# expect_centred: the frame centred on the whole virtual screen.
expect_centred() {
    local x y w h
    read -r x y w h <<<"$outer"
    expect "$layout: frame centred on the virtual screen" "$x $y" \
        "$(((ScreenW - w) / 2)) $(((ScreenH - h) / 2))"
}

# expect_on_monitor "W H X Y": the whole frame on that monitor.
expect_on_monitor() {
    local x y w h mw mh mx my
    read -r x y w h <<<"$outer"
    read -r mw mh mx my <<<"$1"
    local on=no
    ((x >= mx && y >= my && x + w <= mx + mw && y + h <= my + mh)) && on=yes
    expect "$layout: whole frame on the ${mw}x$mh monitor" "$on" yes
}

for tool in xrandr openbox xprop xwininfo; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done
((failures == 0)) || finish
start_x "${ScreenW}x${ScreenH}"
xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	96"

# within_one NAME ACTUAL WANTED: two numbers each at most 1 px from wanted.
within_one() {
    local ax ay wx wy
    read -r ax ay <<<"$2"
    read -r wx wy <<<"$3"
    if ((ax - wx <= 1 && wx - ax <= 1 && ay - wy <= 1 && wy - ay <= 1)); then
        pass "$1"
    else
        fail "$1: got '$2', wanted '$3' within 1 px"
    fi
}

layout="single screen"
restart_window_manager
place_window && expect_centred

# At 192 dpi the device pixel ratio is 2: the window manager's frame extents,
# in device pixels, are halved before the window is placed by Qt's logical
# pixels, so the frame is centred within 1 px.
layout="single screen at 192 dpi"
xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	192"
if place_window; then
    read -r x y w h <<<"$outer"
    expect "$layout: window of 692 x 850 in a frame" "$((w >= 692 && h >= 850))" 1
    within_one "$layout: frame centred on the virtual screen" "$x $y" \
        "$(((ScreenW - w) / 2)) $(((ScreenH - h) / 2))"
fi
xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	96"

layout="two equal side by side"
set_monitors "1500 1920 0 0" "1500 1920 1500 0"
restart_window_manager
place_window && expect_centred

layout="one above another"
set_monitors "3000 960 0 0" "3000 960 0 960"
restart_window_manager
place_window && expect_centred

# The centred frame hangs below the landscape monitor, beside the portrait
# one: it rises until its bottom edge meets the landscape's, still centred
# across.
layout="landscape beside portrait"
set_monitors "1920 1080 0 0" "1080 1920 1920 0"
restart_window_manager
if place_window; then
    expect_on_monitor "1920 1080 0 0"
    read -r x y w h <<<"$outer"
    expect "$layout: moved the least distance" "$x $y" "$(((ScreenW - w) / 2)) $((1080 - h))"
fi

finish
