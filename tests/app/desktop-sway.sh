#!/usr/bin/env bash
# sway headless (software rendering) at output scales 1 and 2, as a sway
# session starts the program: WAYLAND_DISPLAY and XDG_SESSION_TYPE=wayland,
# no X11. The fixed window is floated and centred by sway, with sway's own
# title bar (no buttons), full screen is undone, the text is the X11
# window's at 96 and 192 dpi pixel for pixel on grim's screenshot, Tab and
# Space tick "Pin 2" as on X11, E ends it with status 0, and closing by
# sway's kill with status 0. sway refuses root: it runs as nobody.
# Usage: desktop-sway.sh PATH/TO/Project2 PATH/TO/textpixels
program="$1"
textpixels="$2"
for tool in sway:sway swaymsg:sway grim:grim wtype:wtype setpriv:util-linux; do
    command -v "${tool%%:*}" >/dev/null || {
        echo "FAIL: ${tool%%:*} is not installed (Debian package ${tool#*:})"
        exit 1
    }
done
# Root (from password-less sudo for a user) starts sway as nobody.
if ((EUID != 0)); then
    source "$(dirname "$0")/../support/need-root.sh"
    need_root "sway as nobody"
    exec "${root[@]}" env PATH="$PATH" bash "$0" "$@"
fi

source "$(dirname "$0")/desktop-common.sh"
no_leak_check_on_qt_wayland

readonly ScreenW=1280 ScreenH=1024
readonly StateDelay=1 # seconds for an undone state to settle
readonly AppId=org.tavelun.Project2
readonly KeyboardDelay=1000 # ms for the window to take a new keyboard

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
start_x 1600x1400
for dpi in 96 192; do capture_x11_reference "$dpi" "X11 at $dpi dpi"; done
stop_x

# nobody reaches sway's folders through the test's own.
chmod 711 "$work"

# tree_value PYTHON-EXPRESSION: evaluated on the program's node of sway's
# tree (n), empty while there is none.
tree_value() {
    swaymsg -t get_tree 2>/dev/null | python3 -c '
import json, sys
def nodes(n):
    yield n
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        yield from nodes(c)
for n in nodes(json.load(sys.stdin)):
    if n.get("app_id") == sys.argv[2]:
        print(eval(sys.argv[1]))
        break' "$1" "$AppId"
}
window_known() { [[ -n $(tree_value 'n["id"]') ]]; }
close_window() { swaymsg "[app_id=$AppId] kill" >/dev/null; }

on_sway() {
    local scale=$1 dpi=$2 label="sway scale $1"
    local runtime="$work/sway-$scale"
    mkdir -m 700 "$runtime"
    printf 'output HEADLESS-1 resolution %dx%d scale %d\nxwayland disable\n' \
        $((ScreenW * scale)) $((ScreenH * scale)) "$scale" >"$runtime/config"
    chown -R 65534:65534 "$runtime"
    env -i PATH="$PATH" HOME="$runtime" XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless \
        WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        setpriv --reuid=65534 --regid=65534 --clear-groups sway -c "$runtime/config" \
        >"$work/sway-$scale.log" 2>&1 &
    local sway=$!
    pids+=("$sway")
    # sway 1.7 names its socket itself: the first wayland-N in its folder.
    sway_ready() { compgen -G "$runtime/wayland-[0-9]" >/dev/null && compgen -G "$runtime/sway-ipc.*.sock" >/dev/null; }
    if ! poll 30 sway_ready; then
        fail "$label: sway does not start ($(tail -3 "$work/sway-$scale.log"))"
        return
    fi
    export XDG_RUNTIME_DIR="$runtime"
    export WAYLAND_DISPLAY=$(basename "$(compgen -G "$runtime/wayland-[0-9]" | head -1)")
    export SWAYSOCK=$(compgen -G "$runtime/sway-ipc.*.sock" | head -1)
    local pid
    if ! start_on_desktop "$work/program-$scale.log" \
        env XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway "$program"; then
        fail "$label: no window ($(cat "$work/program-$scale.log"))"
        kill "$pid" "$sway"
        return
    fi
    sleep "$SettleDelay"
    expect "$label: floated" "$(tree_value 'n["type"]')" floating_con
    expect "$label: the client area (logical px)" \
        "$(tree_value '"%d %d" % (n["window_rect"]["width"], n["window_rect"]["height"])')" "346 425"
    expect_centred "$label" \
        "$(tree_value '"%d %d %d %d" % tuple(n["rect"][k] for k in ("x", "y", "width", "height"))')" \
        "$ScreenW" "$ScreenH"
    swaymsg "[app_id=$AppId] fullscreen enable" >/dev/null
    sleep "$StateDelay"
    expect "$label: full screen undone" "$(tree_value 'n["fullscreen_mode"]')" 0

    local result
    if grim "$work/sway-$scale.png" 2>/dev/null; then
        result=$("$textpixels" compare "$work/x11-$dpi.xwd" "$work/sway-$scale.png")
        expect "$label: text pixels unlike the X11 window at $dpi dpi (of ${result#* })" "${result%% *}" 0
    else
        fail "$label: grim takes no screenshot"
    fi
    swaymsg "[app_id=$AppId] focus" >/dev/null
    # Without input devices, sway's seat has a keyboard only while wtype's
    # virtual one lives: each call waits for the window to take it first,
    # and the capture is taken while it lives (the window is active only
    # then, with its focus mark).
    wtype -s "$KeyboardDelay" -k Tab -s 100 -k space -s $((KeyboardDelay * 3)) &
    local keys=$!
    sleep "$(((KeyboardDelay * 2) / 1000))"
    local captured=false
    grim "$work/sway-$scale-pin2.png" 2>/dev/null && captured=true
    wait "$keys"
    if $captured; then
        result=$("$textpixels" compare "$work/x11-$dpi-pin2.xwd" "$work/sway-$scale-pin2.png")
        expect "$label: Tab and Space tick \"Pin 2\" as on X11 (text pixels unlike, of ${result#* })" \
            "${result%% *}" 0
    fi
    # A window slow to take the new keyboard (the sanitized build under
    # load) misses the key: E is pressed again, up to three times.
    for _ in 1 2 3; do
        wtype -s "$KeyboardDelay" e
        for _ in $(seq 20); do
            kill -0 "$pid" 2>/dev/null || break 2
            sleep 0.1
        done
    done
    await_exit "$pid"
    expect "$label: E ends it with status 0" "$code" 0

    expect_closed "$label" sway "$work/program-$scale.log" env XDG_SESSION_TYPE=wayland "$program"
    kill "$sway"
    wait "$sway" 2>/dev/null
}

on_sway 1 96
on_sway 2 192
finish
