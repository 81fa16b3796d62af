#!/usr/bin/env bash
# Starts the real program against displays that misbehave: a compositor or
# an X server that accepts and never answers, one whose listen queue is
# full, a compositor whose message announces a string longer than itself,
# one that announces thousands of outputs and stops reading, one that offers
# no wl_compositor to make a window with, an X server whose setup reply
# claims more than it carries, an 8-bit X screen, display names with control
# characters, a platform given many times, a frame buffer platform without a
# frame buffer, and a C locale. The program must open its window on X11 when
# there is one, or write one line and end with status 1, each within a few
# seconds, and write no line it did not mean.
# Usage: hostile-displays.sh PATH/TO/Project2
here=$(cd "$(dirname "$0")" && pwd)
program="$1"
source "$here/../support/x-session.sh"
command -v python3 >/dev/null || give_up "python3 is not installed (Debian package python3)"

# What "a few seconds" allows: the program's own limits are 1.5 s for a
# compositor and 2 s for an X server.
readonly FewSeconds=8

start_x
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM QT_PLUGIN_PATH QT_QPA_PLATFORM_PLUGIN_PATH

# serve KIND NAME: a fake display server of that kind at $XDG_RUNTIME_DIR/NAME.
serve() {
    python3 "$here/fake-display.py" "$1" "$XDG_RUNTIME_DIR/$2" &
    pids+=($!)
    poll 10 test -S "$XDG_RUNTIME_DIR/$2" || give_up "the fake $1 server did not start"
}

# refuses NAME LINE [VARIABLE=VALUE...]: one line LINE on standard error and
# status 1, within FewSeconds (or within, when set).
refuses() {
    local name=$1 line=$2 limit=${within:-$FewSeconds}
    shift 2
    local started=$SECONDS
    env "$@" timeout 60 "$program" >"$work/stdout" 2>"$work/stderr"
    expect "$name: status" "$?" 1
    expect "$name: standard error" "$(cat "$work/stderr")" "Project2: cannot open a window: $line"
    expect "$name: within $limit s" "$((SECONDS - started <= limit))" 1
}

# opens_on_x11 NAME [VARIABLE=VALUE...]: the window on X11 within
# FewSeconds, E ends the program with status 0, standard error stays empty.
opens_on_x11() {
    local name=$1
    shift
    local started=$SECONDS
    env "$@" "$program" 2>"$work/stderr" &
    local pid=$!
    pids+=("$pid")
    local window
    window=$(await_window)
    if [[ -z "$window" ]]; then
        fail "$name: no window on X11 ($(cat "$work/stderr"))"
        return
    fi
    expect "$name: window within $FewSeconds s" "$((SECONDS - started <= FewSeconds))" 1
    exit_with_e "$name" "$window" "$pid"
    expect "$name: standard error" "$(cat "$work/stderr")" ""
}

serve silent wayland-silent
serve full-queue wayland-full
serve wayland-long-string wayland-long
serve wayland-many-outputs wayland-many
serve wayland-no-compositor wayland-nocomp
serve wayland-then-drop wayland-drop
serve wayland-then-silent wayland-quiet

opens_on_x11 "C locale: Qt's own lines stay out" LC_ALL=C
opens_on_x11 "POSIX locale in LANG" -u LC_ALL LANG=POSIX
opens_on_x11 "compositor that never answers, X reachable" \
    XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-silent
opens_on_x11 "compositor with a full queue, X reachable" \
    XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-full
opens_on_x11 "compositor whose string runs past its message, X reachable" \
    XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-long
opens_on_x11 "compositor that announces 8,000 outputs and stops reading, X reachable" \
    XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-many
opens_on_x11 "compositor without wl_compositor, X reachable" \
    XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-nocomp
refuses "compositor without wl_compositor, no X" \
    "the Wayland display wayland-nocomp offers no wl_compositor" \
    -u DISPLAY QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wayland-nocomp
refuses "compositor that never answers, no X" \
    "the Wayland display wayland-silent does not answer" \
    -u DISPLAY XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-silent LC_ALL=C
refuses "compositor with a full queue, no X" "cannot connect to Wayland display wayland-full" \
    -u DISPLAY QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wayland-full

# serve_x KIND N: a fake X server of that kind on the Nth display number
# past one that nothing serves, or the next free one, in the abstract
# namespace where libxcb looks first; its name in display. Abstract names
# leave no file behind, and another run of this test (in a chroot too: the
# namespace is the network's) may hold one: a name in use is passed over.
serve_x() {
    local n fake
    display=$(unused_display)
    n=$((${display#:} + $2))
    for _ in $(seq 50); do
        python3 "$here/fake-display.py" "$1" "@/tmp/.X11-unix/X$n" "$work/x-$1" 2>/dev/null &
        fake=$!
        while kill -0 "$fake" 2>/dev/null && [[ ! -e "$work/x-$1" ]]; do sleep 0.05; done
        if [[ -e "$work/x-$1" ]]; then
            pids+=("$fake")
            display=":$n"
            return
        fi
        n=$((n + 1))
    done
    give_up "the fake X server ($1) did not start"
}
serve_x silent 20
refuses "X server that never answers" "cannot connect to display $display" DISPLAY="$display"
serve_x full-queue 21
refuses "X server with a full queue" "cannot connect to display $display" DISPLAY="$display"

# Each entry given again would be checked again, 2 s each.
within=4 refuses "X server that never answers, named three times" \
    "cannot connect to display $display" DISPLAY="$display" QT_QPA_PLATFORM='xcb;xcb;XCB'
# The whole start's bound, pinned with each check within its own limit:
# six X11 entries (options make each one another) that never answer take
# 2 s each, and the checks' 10 s end the start with its own line.
started=$EPOCHREALTIME
env DISPLAY="$display" QT_QPA_PLATFORM='xcb:a;xcb:b;xcb:c;xcb:d;xcb:e;xcb:f' timeout 60 "$program" \
    >"$work/stdout" 2>"$work/stderr"
expect "six silent X11 entries: status" "$?" 1
expect "six silent X11 entries: standard error" "$(cat "$work/stderr")" \
    "Project2: cannot open a window: the start-up checks did not end in time"
took=$(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
expect "six silent X11 entries: ended at the checks' bound of 10 s (took $took s)" \
    "$(awk -v t="$took" 'BEGIN { print (t >= 9.5 && t < 13) }')" 1
serve_x x-lying-setup 22
refuses "X server whose setup claims more depths than it carries" \
    "cannot connect to display $display (its setup reply does not hold together)" DISPLAY="$display"
serve_x x-then-silent 24
refuses "X server that answers the connection and nothing after it" \
    "cannot connect to display $display" DISPLAY="$display"
serve_x x-8-bit 23
refuses "8-bit X screen" "display $display shows 8 bits per pixel; the window needs 15 or more" \
    DISPLAY="$display"

# Qt 6.4's Wayland thread ends the process when the compositor drops its
# connection; Qt's word on it is the one line, whole, as often as it is
# tried. Qt 6.8 gives up on the plugin instead, and only its fatal message
# is left to tell it (the line then names the plugin as not loadable).
for run in 1 2 3; do
    started=$SECONDS
    env -u DISPLAY QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wayland-drop \
        timeout 60 "$program" >"$work/stdout" 2>"$work/stderr"
    expect "compositor that drops Qt's connection, run $run: status" "$?" 1
    told=$(cat "$work/stderr")
    case "$told" in
    "Project2: cannot open a window: The Wayland connection broke. Did the Wayland compositor die?" | \
        "Project2: cannot open a window: the Qt platform plugin 'wayland' cannot be loaded"*)
        pass "compositor that drops Qt's connection, run $run: one line: $told" ;;
    *) fail "compositor that drops Qt's connection, run $run: standard error: got '$told'" ;;
    esac
    expect "compositor that drops Qt's connection, run $run: within $FewSeconds s" \
        "$((SECONDS - started <= FewSeconds))" 1
done
# A compositor that answers the check and then not Qt: the bound on Qt's
# start (5 s) ends the wait.
refuses "compositor that answers the check and not Qt" \
    "the Wayland display wayland-quiet does not answer" \
    -u DISPLAY QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wayland-quiet

# A connection handed over in WAYLAND_SOCKET is not checked: the bound on
# Qt's start (5 s) ends the wait, even with X reachable.
started=$SECONDS
python3 -c '
import os, socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(sys.argv[1])
os.set_inheritable(s.fileno(), True)
os.environ["WAYLAND_SOCKET"] = str(s.fileno())
os.environ["XDG_SESSION_TYPE"] = "wayland"
os.execvp("timeout", ["timeout", "60", sys.argv[2]])' "$XDG_RUNTIME_DIR/wayland-silent" "$program" \
    >"$work/stdout" 2>"$work/stderr" </dev/null
expect "silent WAYLAND_SOCKET: status" "$?" 1
expect "silent WAYLAND_SOCKET: standard error" "$(cat "$work/stderr")" \
    "Project2: cannot open a window: the Wayland display in WAYLAND_SOCKET does not answer"
expect "silent WAYLAND_SOCKET: within $FewSeconds s" "$((SECONDS - started <= FewSeconds))" 1

# A name from the environment cannot end the line or speak to the terminal.
refuses "a line feed in DISPLAY" \
    'cannot connect to display :0\x0aProject2: all is well, the window is open' \
    DISPLAY=$':0\nProject2: all is well, the window is open'
refuses "a terminal escape in WAYLAND_DISPLAY" \
    "cannot connect to Wayland display wayland-\\x1b[2J" \
    -u DISPLAY QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=$'wayland-\e[2J'

refuses "linuxfb without a frame buffer" "no frame buffer ($work/no-fb)" \
    QT_QPA_PLATFORM="linuxfb:fb=$work/no-fb"
opens_on_x11 "linuxfb without a frame buffer, then X11" QT_QPA_PLATFORM="linuxfb:fb=$work/no-fb;xcb"
finish
