#!/usr/bin/env bash
# The window is drawn by the form's own density rule alone: Qt's scale
# variables set by the user and Qt's command-line options change nothing.
# Each case starts the real program on a virtual X server and compares the
# window's pixels (an xwd dump, which also holds its size, place and name)
# and its X11 names with a plain start at the same Xft.dpi.
# From 192 dpi on, Qt scales by whole factors and the form by the rest: the
# window is the one of a lower density magnified, its text pixels in whole
# blocks (smoothing would turn their edges grey).
# Usage: rendering.sh PATH/TO/Project2 PATH/TO/textpixels
source "$(dirname "$0")/../support/x-session.sh"
program="$1"
textpixels="$2"
# Room for the window at 288 dpi (1038 x 1275).
start_x 1600x1400

set_dpi() { xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$1"; }

# capture NAME [VARIABLE=VALUE ...] [-- ARGUMENT ...]: starts the program with
# those variables and arguments and keeps NAME.xwd and NAME.names.
capture() {
    local name=$1
    shift
    local variables=()
    while (($# > 0)) && [[ "$1" != -- ]]; do
        variables+=("$1")
        shift
    done
    (($# > 0)) && shift
    env "${variables[@]}" "$program" "$@" 2>/dev/null &
    local pid=$!
    pids+=("$pid")
    local window
    window=$(await_window)
    if [[ -z "$window" ]]; then
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        return 1
    fi
    sleep "$SettleDelay"
    xwd -silent -id "$window" >"$work/$name.xwd"
    xprop -id "$window" WM_NAME WM_CLASS WM_ICON_NAME >"$work/$name.names"
    xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}' \
        >"$work/$name.size"
    kill "$pid"
    wait "$pid" 2>/dev/null
    return 0
}

# same NAME REFERENCE [VARIABLE=VALUE ...] [-- ARGUMENT ...]
same() {
    local name=$1 reference=$2
    shift 2
    if ! capture "$name" "$@"; then
        fail "$name: no window on $DISPLAY"
        return
    fi
    if ! cmp -s "$work/$reference.names" "$work/$name.names"; then
        fail "$name: names differ: $(tr '\n' ' ' <"$work/$name.names")"
    elif ! cmp -s "$work/$reference.xwd" "$work/$name.xwd"; then
        fail "$name: the window differs from the plain one at the same density" \
            "($(cat "$work/$name.size"), plain $(cat "$work/$reference.size"))"
    else
        echo "ok: $name"
    fi
}

set_dpi 96
capture plain96 || fail "plain start at 96 dpi: no window"
expect "plain size at 96 dpi" "$(cat "$work/plain96.size")" "346x425"

# Qt's scale variables: dropped at start.
same "QT_SCALE_FACTOR=2" plain96 QT_SCALE_FACTOR=2
same "QT_SCALE_FACTOR=0.5" plain96 QT_SCALE_FACTOR=0.5
same "QT_SCREEN_SCALE_FACTORS=2" plain96 QT_SCREEN_SCALE_FACTORS=2
same "QT_SCALE_FACTOR=1.5 with rounding policy Round" plain96 \
    QT_SCALE_FACTOR=1.5 QT_SCALE_FACTOR_ROUNDING_POLICY=Round

# Command-line options of Qt and of its X11 platform: none reaches Qt.
same "-reverse" plain96 -- -reverse
same "-style windows" plain96 -- -style windows
same "-style fusion" plain96 -- -style fusion
same "-qwindowtitle" plain96 -- -qwindowtitle Hello
same "-title" plain96 -- -title Hello
same "-name" plain96 -- -name Other
same "-geometry" plain96 -- -geometry 200x200+0+0
same "-platform offscreen" plain96 -- -platform offscreen
same "-display of an unreachable display" plain96 -- -display "$(unused_display)"

# Xft.dpi 120: the form scales itself; Qt's scaling, asked for by the user,
# must not add a device pixel ratio on top.
set_dpi 120
capture plain120 || fail "plain start at 120 dpi: no window"
expect "plain size at 120 dpi" "$(cat "$work/plain120.size")" "426x523"
same "QT_ENABLE_HIGHDPI_SCALING=1 at 120 dpi" plain120 QT_ENABLE_HIGHDPI_SCALING=1
same "QT_SCALE_FACTOR_ROUNDING_POLICY=PassThrough at 120 dpi" plain120 \
    QT_ENABLE_HIGHDPI_SCALING=1 QT_SCALE_FACTOR_ROUNDING_POLICY=PassThrough
same "QT_SCREEN_SCALE_FACTORS=2 at 120 dpi" plain120 QT_SCREEN_SCALE_FACTORS=2
same "QT_USE_PHYSICAL_DPI=1 at 120 dpi" plain120 QT_USE_PHYSICAL_DPI=1
same "QT_AUTO_SCREEN_SCALE_FACTOR=1 at 120 dpi" plain120 QT_AUTO_SCREEN_SCALE_FACTOR=1

set_dpi 144
capture plain144 || fail "plain start at 144 dpi: no window"
expect "plain size at 144 dpi" "$(cat "$work/plain144.size")" "532x654"

# QT_FONT_DPI is a density, not a factor: it reaches the form as Xft.dpi does.
set_dpi 96
same "QT_FONT_DPI=120 at 96 dpi draws as 120 dpi" plain120 QT_FONT_DPI=120

# magnified NAME REFERENCE FACTOR SIZE: NAME's window is SIZE, and its text
# pixels are REFERENCE's magnified FACTOR times, none differing.
magnified() {
    local name=$1 reference=$2 factor=$3 size=$4
    expect "$name: size" "$(cat "$work/$name.size")" "$size"
    local result
    result=$("$textpixels" compare "$work/$reference.xwd" "$work/$name.xwd" "$factor")
    read -r differing text _ <<<"$result"
    if [[ "$differing" == 0 && "$text" -gt 0 ]]; then
        pass "$name: the text pixels of $reference magnified $factor times"
    else
        fail "$name: $differing of $text text pixels differ from $reference magnified" \
            "$factor times"
    fi
}

set_dpi 168
same "168 dpi draws as 144 dpi" plain144
set_dpi 192
capture plain192 || fail "plain start at 192 dpi: no window"
magnified plain192 plain96 2 692x850
set_dpi 240
capture plain240 || fail "plain start at 240 dpi: no window"
magnified plain240 plain120 2 852x1046
set_dpi 288
capture plain288 || fail "plain start at 288 dpi: no window"
magnified plain288 plain96 3 1038x1275
same "QT_SCALE_FACTOR_ROUNDING_POLICY=PassThrough at 288 dpi" plain288 \
    QT_SCALE_FACTOR_ROUNDING_POLICY=PassThrough
same "QT_ENABLE_HIGHDPI_SCALING=0 at 288 dpi" plain288 QT_ENABLE_HIGHDPI_SCALING=0
set_dpi 96
same "QT_FONT_DPI=192 at 96 dpi draws as 192 dpi" plain192 QT_FONT_DPI=192

# clicked NAME RATIO: starts the program and clicks the last device pixel of
# Pin 2's box (the form's pixel 320, 224, the far corner of the box's
# rectangle, away from its square), then keeps NAME.xwd.
clicked() {
    local name=$1 ratio=$2
    "$program" 2>/dev/null &
    local pid=$!
    pids+=("$pid")
    local window
    window=$(await_window)
    if [[ -z "$window" ]]; then
        fail "$name: no window"
        return 1
    fi
    local info x y
    info=$(xwininfo -id "$window")
    x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
    sleep "$SettleDelay"
    xdotool mousemove "$((x + 320 * ratio + ratio - 1))" "$((y + 224 * ratio + ratio - 1))" click 1
    xdotool mousemove 0 0
    sleep "$SettleDelay"
    xwd -silent -id "$window" >"$work/$name.xwd"
    kill "$pid"
    wait "$pid" 2>/dev/null
    return 0
}

# A click on the last pixel of a box ticks it at every ratio: the window
# then is the clicked 96-dpi window magnified, check mark and value alike.
clicked click96 1
set_dpi 192
if clicked click192 2; then
    read -r differing text _ < <("$textpixels" compare "$work/click96.xwd" "$work/click192.xwd" 2)
    expect "a click on a box's far corner at 192 dpi: text pixels unlike 96 dpi's (of $text)" \
        "$differing" 0
    read -r differing _ < <("$textpixels" compare "$work/plain96.xwd" "$work/click96.xwd")
    ((differing > 0)) || fail "the click at 96 dpi changed nothing"
fi
set_dpi 288
if clicked click288 3; then
    read -r differing text _ < <("$textpixels" compare "$work/click96.xwd" "$work/click288.xwd" 3)
    expect "a click on a box's far corner at 288 dpi: text pixels unlike 96 dpi's (of $text)" \
        "$differing" 0
fi
set_dpi 96

finish
