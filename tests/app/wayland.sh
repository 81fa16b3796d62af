#!/usr/bin/env bash
# On Wayland at output scales 1, 2 and 3 (weston, headless, drawing with
# pixman) the window's text is the text of the X11 window at the same
# density: 96 dpi at scale 1, 192 dpi at scale 2, 288 dpi at scale 3. Qt
# gives the window the output's scale as its device pixel ratio, as it gives
# floor(Xft.dpi / 96) on X11, and the form is the 96-dpi form magnified.
# Found on weston's screenshot by its text pixels, it must match the X11
# window's pixel for pixel, on Qt 6.4 and 6.8 alike.
# Usage: wayland.sh PATH/TO/Project2 PATH/TO/textpixels CAPTURE_FOLDER
source "$(dirname "$0")/../support/x-session.sh"
program="$1"
textpixels="$2"
captures="$3"
if ! command -v weston >/dev/null || ! command -v weston-screenshooter >/dev/null; then
    give_up "weston is not installed (Debian package weston)"
fi
# libqwayland-generic.so up to Qt 6.9, libqwayland.so from 6.10 on.
if ! compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so" >/dev/null \
    && ! compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland.so" >/dev/null; then
    fail "Qt's Wayland platform plugin is not installed (Debian package qt6-wayland; on testing libqt6waylandclient6)"
    finish
fi
mkdir -p "$captures"

readonly ScreenshotTries=20 # one try every 0.5 s until the window is drawn

# x11_reference DPI NAME: the X11 window at that Xft.dpi, as NAME.xwd.
x11_reference() {
    xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$1"
    "$program" 2>/dev/null &
    local pid=$!
    pids+=("$pid")
    local window
    window=$(await_window)
    [[ -n "$window" ]] && sleep "$SettleDelay" && xwd -silent -id "$window" >"$work/$2.xwd"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    [[ -n "$window" ]]
}

# on_weston SCALE REFERENCE [LABEL]: starts weston and the program on it
# and compares weston's screenshots with REFERENCE.xwd until they match or
# the tries run out; the last screenshot is kept as weston-SCALE.png. With
# a label (" in a Wayland session") the compositor is wayland-0 and the program gets only
# XDG_SESSION_TYPE=wayland (no WAYLAND_DISPLAY, DISPLAY, QT_QPA_PLATFORM), as
# Qt alone would open on wayland-0.
on_weston() {
    local scale=$1 reference=$2 session=${3:-}
    local socket=wayland-test
    [[ -n "$session" ]] && socket=wayland-0
    local files=${session// /-}
    local runtime="$work/runtime-$scale$files"
    mkdir -m 700 "$runtime"
    XDG_RUNTIME_DIR="$runtime" weston --backend=headless-backend.so --use-pixman \
        --width=1280 --height=1024 --scale="$scale" --socket="$socket" --debug \
        --no-config >"$work/weston-$scale.log" 2>&1 &
    local weston=$!
    pids+=("$weston")
    for _ in $(seq 50); do
        [[ -S "$runtime/$socket" ]] && break
        sleep 0.1
    done
    if [[ -n "$session" ]]; then
        env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$runtime" \
            XDG_SESSION_TYPE=wayland "$program" 2>"$work/program-$scale.log" &
    else
        env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=wayland-test \
            QT_QPA_PLATFORM=wayland XDG_SESSION_TYPE=wayland "$program" 2>"$work/program-$scale.log" &
    fi
    local pid=$!
    pids+=("$pid")
    local result="" shot=""
    for _ in $(seq "$ScreenshotTries"); do
        sleep 0.5
        rm -f "$runtime"/wayland-screenshot-*.png
        (cd "$runtime" && XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" \
            timeout 10 weston-screenshooter >/dev/null 2>&1)
        shot=$(ls "$runtime"/wayland-screenshot-*.png 2>/dev/null | head -1)
        [[ -n "$shot" ]] || continue
        result=$("$textpixels" compare "$work/$reference.xwd" "$shot")
        [[ "$result" == 0\ * ]] && break
    done
    [[ -n "$shot" ]] && cp "$shot" "$captures/weston-$scale$files.png"
    kill "$pid" "$weston" 2>/dev/null
    wait "$pid" "$weston" 2>/dev/null
    if [[ -z "$shot" ]]; then
        fail "scale $scale$session: weston took no screenshot ($(cat "$work/program-$scale.log"))"
        return
    fi
    local differing text x y w h
    read -r differing text x y w h <<<"$result"
    if ((x >= 0)); then
        "$textpixels" png "$shot" "$captures/weston-$scale-window.png" "$x" "$y" "$w" "$h"
    fi
    expect "scale $scale$session: text pixels unlike the X11 window (of $text)" "$differing" 0
}

# Room for the window at 288 dpi (1038 x 1275).
start_x 1600x1400
x11_reference 96 x11-96 || fail "X11 at 96 dpi: no window"
x11_reference 192 x11-192 || fail "X11 at 192 dpi: no window"
x11_reference 288 x11-288 || fail "X11 at 288 dpi: no window"
for dpi in 96 192 288; do
    "$textpixels" png "$work/x11-$dpi.xwd" "$captures/x11-$dpi.png"
done
on_weston 1 x11-96
on_weston 2 x11-192
on_weston 3 x11-288
on_weston 1 x11-96 " in a Wayland session"
finish
