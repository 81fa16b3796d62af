#!/usr/bin/env bash
# The window is drawn by the form's own density rule alone: Qt's scale
# variables set by the user and Qt's command-line options change nothing.
# Each case starts the real program on a virtual X server and compares the
# window's pixels (an xwd dump, which also holds its size, place and name)
# and its X11 names with a plain start at the same Xft.dpi.
# Usage: rendering.sh PATH/TO/Project2
source "$(dirname "$0")/../support/x-session.sh"
program="$1"
start_x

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

# QT_FONT_DPI is a density, not a factor: it reaches the form as Xft.dpi does.
set_dpi 96
same "QT_FONT_DPI=120 at 96 dpi draws as 120 dpi" plain120 QT_FONT_DPI=120

finish
