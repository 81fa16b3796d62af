#!/usr/bin/env bash
# KDE's kwin on Wayland (virtual output, Breeze decoration) at scales 1 and
# 2, as a Plasma Wayland session starts the program: a native Wayland
# window, framed by kwin (Breeze draws minimise and close, no maximise),
# centred, maximise refused and full screen undone, the text the X11
# window's at 96 and 192 dpi pixel for pixel on kwin's own screenshot, Tab
# and Space ticking "Pin 2" as on X11, E ending it with status 0, and
# closing by kwin with status 0. kwin_wayland carries a file capability that
# stops it as root: a copy of it runs.
# Usage: desktop-kwin-wayland.sh PATH/TO/Project2 PATH/TO/textpixels PATH/TO/fakekeys
source "$(dirname "$0")/desktop-common.sh"
here="$(cd "$(dirname "$0")" && pwd)"
program="$1"
textpixels="$2"
fakekeys="$3"
for tool in kwin_wayland:kwin-wayland gdbus:libglib2.0-bin; do
    command -v "${tool%%:*}" >/dev/null || give_up "${tool%%:*} is not installed (Debian package ${tool#*:})"
done
[[ -n $(compgen -G "/usr/lib/*/qt[56]/plugins/org.kde.kdecoration*/breezedecoration.so") ]] \
    || give_up "kwin's Breeze decoration is not installed (Debian package kwin-style-breeze)"
[[ -x "$fakekeys" ]] || give_up "fakekeys was not built (Debian packages libwayland-dev and plasma-wayland-protocols)"
/usr/bin/python3 -c 'import gi' 2>/dev/null || give_up "python3-gi is not installed (Debian package python3-gi)"
no_leak_check_on_qt_wayland

readonly ScreenW=1280 ScreenH=1024
readonly StateDelay=1 # seconds for a refused or undone state to settle
readonly KeyTab=15 KeySpace=57 KeyE=18

export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" XDG_CURRENT_DESKTOP=KDE \
    KDE_FULL_SESSION=true KDE_SESSION_VERSION=5
mkdir -p "$HOME/.local/share/applications"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# kwin gives its fake input only to a program whose desktop entry asks.
cp "$fakekeys" "$work/fakekeys"
printf '[Desktop Entry]\nType=Application\nName=fakekeys\nExec=%s\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n' \
    "$work/fakekeys" >"$HOME/.local/share/applications/fakekeys.desktop"
cp "$(command -v kwin_wayland)" "$work/kwin_wayland"

start_x 1600x1400
start_bus
for dpi in 96 192; do capture_x11_reference "$dpi" "X11 at $dpi dpi"; done
stop_x

# kwin_script JS: runs the body JS of a function in kwin and prints what it
# returns; w is the program's window, or null (kwin 5 lists clients, kwin 6
# windows). Each script has a name of its
# own (it often runs in a subshell).
kwin_script() {
    local scripts=${EPOCHREALTIME/./}$RANDOM
    local file="$work/script-$scripts.js" log="$work/kwin-$scale.log"
    cat >"$file" <<JS
const all = workspace.windowList ? workspace.windowList() : workspace.clientList();
let w = null;
for (let i = 0; i < all.length; ++i)
    if (all[i].resourceClass == "org.tavelun.Project2")
        w = all[i];
print("answer-$scripts", (() => { $1 })());
JS
    timeout 10 gdbus call --session --dest org.kde.KWin --object-path /Scripting \
        --method org.kde.kwin.Scripting.loadScript "$file" "test-$scripts" >/dev/null || return 1
    timeout 10 gdbus call --session --dest org.kde.KWin --object-path /Scripting \
        --method org.kde.kwin.Scripting.start >/dev/null || return 1
    local line
    for _ in $(seq 50); do
        line=$(grep -a -m1 "js: answer-$scripts " "$log") && break
        sleep 0.1
    done
    timeout 10 gdbus call --session --dest org.kde.KWin --object-path /Scripting \
        --method org.kde.kwin.Scripting.unloadScript "test-$scripts" >/dev/null
    [[ -n "$line" ]] && echo "${line#*"answer-$scripts "}"
}
window_known() { [[ $(kwin_script 'return w != null;') == true ]]; }
close_window() { kwin_script 'w.closeWindow(); return 1;' >/dev/null; }
readonly Frame='const g = w.frameGeometry; return [g.x, g.y, g.width, g.height].join(" ");'

on_kwin() {
    local scale=$1 dpi=$2 label="kwin Wayland scale $1"
    local socket="kwin-test-$scale"
    KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 QT_LOGGING_RULES="kwin_scripting=true" \
        "$work/kwin_wayland" --virtual --width $ScreenW --height $ScreenH --scale "$scale" \
        --socket "$socket" --no-lockscreen >"$work/kwin-$scale.log" 2>&1 &
    local kwin=$!
    pids+=("$kwin")
    kwin_ready() { [[ -S "$XDG_RUNTIME_DIR/$socket" ]] && kwin_script 'return 1;' >/dev/null; }
    if ! poll 30 kwin_ready; then
        fail "$label: kwin does not start ($(tail -3 "$work/kwin-$scale.log"))"
        kill "$kwin"
        return
    fi
    export WAYLAND_DISPLAY=$socket
    local pid
    if ! start_on_desktop "$work/program-$scale.log" env XDG_SESSION_TYPE=wayland "$program"; then
        fail "$label: no window ($(cat "$work/program-$scale.log"))"
        kill "$pid" "$kwin"
        return
    fi
    sleep "$SettleDelay"
    expect "$label: framed by kwin, no maximise" \
        "$(kwin_script 'return [w.noBorder, w.maximizable, w.resizeable].join(" ");')" "false false false"
    local frame x y w h
    frame=$(kwin_script "$Frame")
    read -r x y w h <<<"$frame"
    expect_centred "$label" "$frame" "$ScreenW" "$ScreenH"
    kwin_script 'w.setMaximize(true, true); return 1;' >/dev/null
    sleep "$StateDelay"
    expect "$label: maximise refused" "$(kwin_script "$Frame")" "$frame"
    kwin_script 'w.fullScreen = true; return 1;' >/dev/null
    sleep "$StateDelay"
    expect "$label: full screen undone" \
        "$(kwin_script 'const g = w.frameGeometry; return [w.fullScreen, g.width, g.height].join(" ");')" \
        "false $w $h"

    local result
    if /usr/bin/python3 "$here/kwin-screenshot.py" "$work/kwin-$scale.png"; then
        result=$("$textpixels" compare "$work/x11-$dpi.xwd" "$work/kwin-$scale.png")
        expect "$label: text pixels unlike the X11 window at $dpi dpi (of ${result#* })" "${result%% *}" 0
    else
        fail "$label: kwin takes no screenshot"
    fi
    kwin_script 'workspace.activeClient = w; return 1;' >/dev/null
    "$work/fakekeys" "$KeyTab" "$KeySpace" || fail "$label: no keys through kwin's fake input"
    sleep "$SettleDelay"
    if /usr/bin/python3 "$here/kwin-screenshot.py" "$work/kwin-$scale-pin2.png"; then
        result=$("$textpixels" compare "$work/x11-$dpi-pin2.xwd" "$work/kwin-$scale-pin2.png")
        expect "$label: Tab and Space tick \"Pin 2\" as on X11 (text pixels unlike, of ${result#* })" \
            "${result%% *}" 0
    fi
    "$work/fakekeys" "$KeyE"
    await_exit "$pid"
    expect "$label: E ends it with status 0" "$code" 0
    [[ "$code" == 0 ]] || tail -20 "$work/program-$scale.log"

    expect_closed "$label" kwin "$work/program-$scale.log" env XDG_SESSION_TYPE=wayland "$program"
    kill "$kwin"
    wait "$kwin" 2>/dev/null
    unset WAYLAND_DISPLAY
}

on_kwin 1 96
on_kwin 2 192
finish
