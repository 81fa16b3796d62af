#!/usr/bin/env bash
# KDE's kwin on X11 (Xvfb, Breeze decoration), as a Plasma session starts
# the program, at 96 and 192 dpi. kwin does not answer
# _NET_REQUEST_FRAME_EXTENTS and frames the window where its client area
# was asked to be: the window is placed again by the frame kwin sets, so
# the whole frame is centred within a pixel. No maximise among the actions
# kwin offers (Breeze draws minimise and close), maximise and full screen
# refused or undone, Tab and Space tick "Pin 2" as without a window manager,
# E ends it with status 0, and closing by the title bar with status 0.
# Usage: desktop-kwin-x11.sh PATH/TO/Project2 PATH/TO/textpixels
source "$(dirname "$0")/desktop-common.sh"
program="$1"
textpixels="$2"
for tool in kwin_x11:kwin-x11 wmctrl:wmctrl; do
    command -v "${tool%%:*}" >/dev/null || give_up "${tool%%:*} is not installed (Debian package ${tool#*:})"
done
# kwin 5 keeps it as org.kde.kdecoration2/breezedecoration.so, kwin 6.3 as
# org.kde.kdecoration3/org.kde.breeze.so.
[[ -n $(compgen -G "/usr/lib/*/qt5/plugins/org.kde.kdecoration2/breezedecoration.so") \
    || -n $(compgen -G "/usr/lib/*/qt6/plugins/org.kde.kdecoration3/org.kde.breeze.so") ]] \
    || give_up "kwin's Breeze decoration is not installed (Debian package kwin-style-breeze)"

readonly ScreenW=1280 ScreenH=1024
readonly StateDelay=1 # seconds for a refused or undone state to settle

# frame_of WINDOW: the frame's "X Y WIDTH HEIGHT" from the client's place and
# _NET_FRAME_EXTENTS (left, right, top, bottom), or nothing before kwin
# has set them.
frame_of() {
    local extents x y w h left right top bottom
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null)
    [[ "$extents" == *=* ]] || return 1
    IFS=', ' read -r left right top bottom <<<"${extents#*= }"
    read -r x y w h < <(xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF}
        /Absolute upper-left Y/ {y=$NF} /Width:/ {w=$NF} /Height:/ {h=$NF}
        END {print x, y, w, h}')
    echo "$((x - left)) $((y - top)) $((w + left + right)) $((h + top + bottom))"
}

# Plasma's major version, as its session names it.
kwin_major=$(dpkg-query -W -f='${Version}' kwin-x11 | sed -E 's/^([0-9]+:)?([0-9]+).*/\2/')
[[ "$kwin_major" =~ ^[0-9]+$ ]] || give_up "no version of kwin-x11 (dpkg-query)"
# The program takes a Plasma session's palette, the reference too.
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" XDG_CURRENT_DESKTOP=KDE \
    KDE_FULL_SESSION=true KDE_SESSION_VERSION=$kwin_major
mkdir -p "$HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
start_x "${ScreenW}x$ScreenH"
start_bus

for dpi in 96 192; do
    label="kwin X11 at $dpi dpi"
    # Before kwin takes the screen, and kept at this Xft.dpi for kwin's run.
    capture_x11_reference "$dpi" "$label"

    kwin_x11 --replace >"$work/kwin-$dpi.log" 2>&1 &
    kwin=$!
    pids+=("$kwin")
    poll 30 window_manager_running || give_up "$label: kwin does not take the screen"
    start_program "$label" "$program" || continue
    framed() { frame=$(frame_of "$window") && [[ "$frame" != *" $(xwininfo -id "$window" | awk '/Height:/ {print $NF}')" ]]; }
    poll 10 framed || fail "$label: kwin sets no frame"
    # The second placement follows the frame within moments.
    sleep "$SettleDelay"
    frame=$(frame_of "$window")
    read -r x y w h <<<"$frame"
    expect_centred "$label" "$frame" "$ScreenW" "$ScreenH"
    actions=$(xprop -id "$window" _NET_WM_ALLOWED_ACTIONS)
    [[ "$actions" == *_NET_WM_ACTION_CLOSE* && "$actions" == *_NET_WM_ACTION_MINIMIZE* ]] \
        && pass "$label: kwin offers close and minimise" || fail "$label: $actions"
    [[ "$actions" != *MAXIMIZE* ]] && pass "$label: kwin offers no maximise" \
        || fail "$label: kwin offers maximise: $actions"

    wmctrl -i -r "$window" -b add,maximized_vert,maximized_horz
    sleep "$StateDelay"
    state=$(xprop -id "$window" _NET_WM_STATE)
    [[ "$state" != *MAXIMIZED* ]] && pass "$label: maximise refused" || fail "$label: maximised: $state"
    wmctrl -i -r "$window" -b add,fullscreen
    sleep "$StateDelay"
    state=$(xprop -id "$window" _NET_WM_STATE)
    [[ "$state" != *FULLSCREEN* ]] && pass "$label: full screen undone" \
        || fail "$label: full screen: $state"
    read -r _ _ w2 h2 < <(frame_of "$window")
    expect "$label: the frame's size after both" "$w2 $h2" "$w $h"

    xdotool windowfocus --sync "$window"
    xdotool key Tab space
    sleep "$SettleDelay"
    xwd -silent -id "$window" >"$work/kwin-$dpi.xwd"
    result=$("$textpixels" compare "$work/x11-$dpi-pin2.xwd" "$work/kwin-$dpi.xwd")
    expect "$label: Tab and Space tick \"Pin 2\" (text pixels unlike, of ${result#* })" "${result%% *}" 0
    exit_with_e "$label" "$window" "$program_pid"

    start_program "$label: again" "$program" || continue
    poll 10 framed
    wmctrl -i -c "$window"
    await_exit "$program_pid"
    expect "$label: closed by the title bar with status 0" "$code" 0
    kill "$kwin"
    wait "$kwin" 2>/dev/null
done
finish
