#!/usr/bin/env bash
# Runs the built program on a virtual X server with a window manager and
# checks what only a real X11 session shows: the window's names, class and icon,
# its size hints and decorations, centring by the outer frame at the first
# placement with no later move, the density taken from Xft.dpi with one scaling
# only, ending by E or Alt+F4, and under real pointer and key input: check boxes
# that toggle on a click anywhere inside their rectangle and nowhere else, panels
# that leave the focus where it was, and Qt's own command-line options ignored.
# Usage: x11_window.sh PATH/TO/Project2
set -Eeuo pipefail

# Longer than every step together on a busy machine, shorter than CTest's limit,
# so that a hang still ends with a FAIL line.
budget=150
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
here=$(dirname "$0")
failures=0
pids=()
workdir=$(mktemp -d)
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 143' TERM
# Any unexpected failure, a timed-out X client included, ends the run with a
# FAIL line; standard error, as it may happen inside a command substitution.
trap 'status=$?; echo "FAIL: line $LINENO: $BASH_COMMAND: $(
    ((status == 124)) && echo "no answer in time" || echo "status $status")" >&2; exit 1' ERR

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
expect() { # expect NAME ACTUAL WANTED
    if [[ "$2" == "$3" ]]; then pass "$1"; else fail "$1: got '$2', wanted '$3'"; fi
}

# poll SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds; fails
# when it never does.
poll() {
    local tries=$(($1 * 10))
    shift
    for _ in $(seq "$tries"); do
        "$@" && return
        sleep 0.1
    done
    return 1
}
# give_up WHAT: a FAIL line, and the end of the run.
give_up() {
    echo "FAIL: $*"
    exit 1
}

# Design geometry at 96 dpi in client coordinates: left top width height.
declare -A control=(
    [cbEnHW]="32 136 209 17"
    [CheckBox8]="280 208 41 17" [CheckBox7]="200 208 41 17"
    [CheckBox6]="120 208 41 17" [CheckBox5]="32 208 49 17"
    [CheckBox1]="280 296 33 17" [CheckBox2]="200 296 41 17"
    [CheckBox3]="120 296 41 17" [CheckBox4]="32 296 49 17"
    [Panel1]="32 8 281 113" [Panel2]="232 384 81 25" [buExit]="32 384 75 25"
)
boxes=(cbEnHW CheckBox8 CheckBox7 CheckBox6 CheckBox5 CheckBox1 CheckBox2 CheckBox3 CheckBox4)
client_w=346
client_h=425
screen_w=1280
screen_h=1024
# Where the pointer rests for pictures of the whole window: over no control.
park=("$((screen_w - 4))" "$((screen_h - 4))")

[[ -x $program ]] || give_up "$program is not an executable file"

# exec: with traps set, bash would otherwise keep a shell between pid and Xvfb.
exec 3< <(exec Xvfb -displayfd 4 -screen 0 "${screen_w}x${screen_h}x24" -nolisten tcp \
    -fbdir "$workdir" -nocursor 4>&1 2>/dev/null)
pids+=($!)
read -r -t 10 number <&3 || give_up "Xvfb did not start"
export DISPLAY=":$number"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
screen_file="$workdir/Xvfb_screen0"

window_manager_running() {
    [[ $(timeout 5 xprop -root _NET_SUPPORTING_WM_CHECK) == *"window id"* ]]
}

openbox >/dev/null 2>&1 &
window_manager=$!
pids+=("$window_manager")
poll 20 window_manager_running || give_up "openbox does not take the screen" \
    "($(kill -0 "$window_manager" 2>/dev/null && echo "still running" || echo ended))"
coproc framebuffer { exec /usr/bin/python3 "$here/framebuffer.py"; }
pids+=("$framebuffer_PID")
# Copies: bash drops the coprocess's own descriptors when it ends.
exec {to_framebuffer}>&"${framebuffer[1]}" {from_framebuffer}<&"${framebuffer[0]}"

# pixels VERB FILE X Y W H [DIGEST]: asks framebuffer.py; prints the digest.
# Fails when the wait ran out.
pixels() {
    local status digest
    # A write to a helper that has ended must fail, not end this shell.
    trap '' PIPE
    echo "$*" >&"$to_framebuffer" || true
    trap - PIPE
    if ! read -r -t 10 status digest <&"$from_framebuffer"; then
        echo "FAIL: framebuffer.py did not answer '$*'" >&2
        exit 1
    fi
    if [[ $status == error ]]; then
        echo "FAIL: framebuffer.py: $digest" >&2
        exit 1
    fi
    echo "$digest"
    [[ $status == ok ]]
}
# client VERB [DIGEST]: the same for the window's client area on the screen.
client() { pixels "$1" "$screen_file" "$client_x" "$client_y" "$client_w" "$client_h" "${@:2}"; }
pixels now "$screen_file" 0 0 "$screen_w" "$screen_h" >/dev/null

# click X Y [KEY...]: a click at client coordinates, then keys. The pointer stays
# there until the click is seen to be handled: the server queues XTest's button
# events but moves the pointer at once, so a move right after a click can come
# before the click and take it elsewhere. Xvfb draws no pointer (-nocursor).
click() {
    local keys=()
    (($# > 2)) && keys=(key "${@:3}")
    timeout 5 xdotool mousemove $((client_x + $1)) $((client_y + $2)) mousedown 1 mouseup 1 \
        "${keys[@]}"
}
point() { timeout 5 xdotool mousemove $((client_x + $1)) $((client_y + $2)); }
key() { timeout 5 xdotool key "$@"; }

# xev is listening once it reports a property change of the root window.
watcher_listening() {
    timeout 5 xprop -root -format X11_WINDOW_WATCH 8s -set X11_WINDOW_WATCH ready
    grep -q X11_WINDOW_WATCH "$workdir/structure.log"
}
framed() { [[ $(timeout 5 xprop -id "$window" _NET_FRAME_EXTENTS) == *=* ]]; }

# Starts the program with the given arguments and waits for its framed window;
# sets window, pid, client_x and client_y. Records the frame's moves meanwhile.
start() {
    stdbuf -oL xev -root -event substructure -event property >"$workdir/structure.log" 2>&1 &
    watcher=$!
    pids+=("$watcher")
    poll 5 watcher_listening || give_up "xev does not report the root window's events"
    "$program" "$@" 2>/dev/null &
    pid=$!
    pids+=("$pid")
    local windows
    windows=$(timeout 10 xdotool search --sync --class Project2)
    window=${windows%%$'\n'*}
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
    ' "$workdir/structure.log"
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

property() { timeout 5 xprop -id "$window" "$1" | sed 's/^[^=]*= //'; }

# A check box toggles on a click anywhere inside its rectangle: the corners (rows
# 0 and height - 1), the middle, the far right. Both states are first seen by
# clicks on the indicator, where any check box toggles; every later click must
# bring the other state exactly. A click just outside must change nothing: a Tab after it
# has to give the picture that a Tab alone gave, which it cannot if the box
# toggled or lost the focus.
check_box_hit_area() { # check_box_hit_area NAME
    local name=$1 left top w h
    read -r left top w h <<<"${control[$name]}"
    local middle=$((h / 2)) base one other state tabbed back x y where
    base=$(client still)
    click $((left + 3)) $((top + middle))
    if ! one=$(client change "$base"); then
        fail "$name: a click on its indicator changes nothing"
        return
    fi
    click $((left + 10)) $((top + middle))
    if ! other=$(client change "$one"); then
        fail "$name: a second click on its indicator changes nothing"
        return
    fi
    local inside=(
        "0 0 top-left corner" "$((w - 1)) $((h - 1)) bottom-right corner"
        "$((w - 1)) 0 top-right corner" "0 $((h - 1)) bottom-left corner"
        "$((w / 2)) $middle middle" "$((w - 1)) $middle far right"
    )
    state=$other
    local toggles=yes
    for point in "${inside[@]}"; do
        read -r x y where <<<"$point"
        [[ $state == "$one" ]] && state=$other || state=$one
        click $((left + x)) $((top + y))
        if ! client want "$state" >/dev/null; then
            fail "$name: a click at $x,$y ($where) of its ${w}x$h does not toggle it"
            toggles=no
            state=$(client still)
            break
        fi
    done
    [[ $toggles == no ]] || pass "$name toggles on a click anywhere inside its ${w}x$h rectangle"

    # Tab and Shift+Tab give the pictures to compare with, the pointer off the box.
    point $((left - 1)) $((top + middle))
    state=$(client still)
    key Tab
    if ! tabbed=$(client change "$state"); then
        fail "$name: Tab changes nothing"
        return
    fi
    key shift+Tab
    if ! back=$(client change "$tabbed"); then
        fail "$name: Shift+Tab changes nothing"
        return
    fi
    local outside=(
        "-1 $middle left" "$w $middle right" "$((w / 2)) -1 above" "$((w / 2)) $h below"
    )
    for point in "${outside[@]}"; do
        read -r x y where <<<"$point"
        click $((left + x)) $((top + y)) Tab
        if ! client want "$tabbed" >/dev/null; then
            fail "$name: a click just outside ($where, at $x,$y) changes its state or the focus"
            return
        fi
        key shift+Tab
        if ! client want "$back" >/dev/null; then
            fail "$name: Shift+Tab does not bring the focus back"
            return
        fi
    done
    pass "$name: a click just outside it, on any side, changes nothing"
}

# A click on a panel or on a label in it leaves the focus on the pin box: Space
# then toggles the box exactly as it did before the click.
check_panel_clicks() {
    local left top w h base on off x y where
    read -r left top w h <<<"${control[CheckBox2]}"
    base=$(client still)
    click $((left + 3)) $((top + h / 2))
    if ! on=$(client change "$base"); then
        fail "CheckBox2: a click on its indicator changes nothing"
        return
    fi
    click $((left + 10)) $((top + h / 2))
    if ! off=$(client change "$on"); then
        fail "CheckBox2: a second click on its indicator changes nothing"
        return
    fi
    point 272 396
    off=$(client still)
    key space
    if ! on=$(client change "$off") || ! key space || ! client want "$off" >/dev/null; then
        fail "CheckBox2: Space does not toggle it"
        return
    fi
    local targets=(
        "300 110 Panel1" "162 22 LaTitel1 in Panel1" "100 102 LaTitel6 in Panel1"
        "272 396 Panel2"
    )
    for target in "${targets[@]}"; do
        read -r x y where <<<"$target"
        click "$x" "$y" space
        if ! client want "$on" >/dev/null; then
            fail "a click on $where takes the focus from CheckBox2 (Space no longer toggles it)"
            key space
            return
        fi
        key space
        if ! client want "$off" >/dev/null; then
            fail "CheckBox2: a second Space does not toggle it back"
            return
        fi
    done
    pass "a click on a panel or its labels leaves the focus on CheckBox2"
}

start
check_first_placement "96 dpi"
expect "WM_NAME" "$(property WM_NAME)" '"TAVELUN/LPT TEST "'
expect "_NET_WM_NAME" "$(property _NET_WM_NAME)" '"TAVELUN/LPT TEST "'
expect "_NET_WM_ICON_NAME" "$(property _NET_WM_ICON_NAME)" '"TAVELUN/LPT TEST"'
expect "WM_ICON_NAME" "$(property WM_ICON_NAME)" '"TAVELUN/LPT TEST"'
expect "WM_CLASS" "$(property WM_CLASS)" '"Project2", "Project2"'
icon=$(timeout 5 xprop -id "$window" _NET_WM_ICON)
expect "window icon" "$([[ $icon == *"Icon (42 x 42)"* ]] && echo 42x42)" 42x42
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

# The untouched window, kept for the run with Qt's options.
timeout 5 xdotool windowactivate --sync "$window" mousemove "${park[@]}"
plain=$(client still)
cp "$screen_file" "$workdir/plain"
plain_x=$client_x
plain_y=$client_y
if [[ $(pixels now "$workdir/plain" "$plain_x" "$plain_y" "$client_w" "$client_h") != "$plain" ]]; then
    fail "the window changed while its picture was kept"
fi

for box in "${boxes[@]}"; do
    check_box_hit_area "$box"
done
check_panel_clicks

key e
await_exit
expect "E ends the program with 0" "$code" 0

# The program takes no arguments: Qt's own options must not reach Qt.
start -reverse -qwindowtitle Hello -style fusion
check_first_placement "with Qt's options"
expect "WM_NAME with Qt's options" "$(property WM_NAME)" '"TAVELUN/LPT TEST "'
timeout 5 xdotool windowactivate --sync "$window" mousemove "${park[@]}"
if [[ "$client_x $client_y" != "$plain_x $plain_y" ]]; then
    fail "with Qt's options the window is at $client_x,$client_y, not $plain_x,$plain_y"
elif client want "$plain" >/dev/null; then
    pass "with Qt's options the window looks as without them"
else
    differing=()
    for name in "${!control[@]}"; do
        read -r x y w h <<<"${control[$name]}"
        rectangle=("$((client_x + x))" "$((client_y + y))" "$w" "$h")
        [[ $(pixels now "$workdir/plain" "${rectangle[@]}") == \
            $(pixels now "$screen_file" "${rectangle[@]}") ]] || differing+=("$name")
    done
    fail "with Qt's options the window differs from the one without them" \
        "(${differing[*]:-outside the listed controls})"
fi
key e
await_exit
expect "E ends the program with Qt's options with 0" "$code" 0

# Xft.dpi 120: the form scales itself by 16/13; Qt adds no scaling of its own.
timeout 5 xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER $'Xft.dpi:\t120\n'
start
check_first_placement "120 dpi"
info=$(timeout 5 xwininfo -id "$window")
expect "client size at 120 dpi" \
    "$(awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}' <<<"$info")" "426x523"
timeout 5 xdotool windowactivate --sync "$window"
key alt+F4
await_exit
expect "Alt+F4 ends the program with 0" "$code" 0

if ((failures > 0)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
