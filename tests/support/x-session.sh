# Sourced by the shell tests that run the real program on an X server of
# their own: the server and what a desktop adds to it (a window manager, a
# session bus), a FAIL line for every failed check, helpers to find the
# program's window and wait for its end, and cleanup of all of it at exit.
#
# Each test's display, bus and files are its own: the server picks a free
# display number itself (-displayfd), so tests run side by side by CTest, or
# by other users of the machine, never meet on one display.
set -uo pipefail

failures=0
pids=()
work=$(mktemp -d)
x_session_cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap x_session_cleanup EXIT

# Polled waits end as soon as the awaited thing is there; these limits only
# matter on failure, so they leave room for a machine under full load.
readonly WindowTimeout=30 # seconds for the window to appear
readonly ExitTimeout=15   # seconds for the program to end after E
readonly SettleDelay=0.5  # seconds for a key's effect to be drawn

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
expect() { # expect NAME ACTUAL WANTED
    if [[ "$2" == "$3" ]]; then pass "$1"; else fail "$1: got '$2', wanted '$3'"; fi
}
# give_up WHAT: a FAIL line, and the end of the run.
give_up() {
    echo "FAIL: $*"
    exit 1
}

finish() {
    if ((failures > 0)); then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "all checks passed"
    exit 0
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

# start_x [WIDTHxHEIGHT[xDEPTH] [XVFB-OPTION...]]: Xvfb on a free display,
# 1280x1024 at 24 bits unless told, exported in DISPLAY; x_pid is the
# server's. -noreset keeps root window properties such as Xft.dpi when the
# last client disconnects.
start_x() {
    local screen=${1:-1280x1024}
    (($# > 0)) && shift
    [[ "$screen" =~ ^[0-9]+x[0-9]+$ ]] && screen+="x24"
    # exec: no shell stays between the recorded pid and Xvfb.
    exec {x_ready}< <(exec Xvfb -displayfd 4 -screen 0 "$screen" -nolisten tcp -noreset "$@" \
        4>&1 2>/dev/null)
    x_pid=$!
    pids+=("$x_pid")
    local number
    read -r -t 30 number <&"$x_ready" || give_up "Xvfb did not start"
    export DISPLAY=":$number"
    unset WAYLAND_DISPLAY QT_QPA_PLATFORM XDG_SESSION_TYPE
    # No session bus unless a test starts one: without this, libdbus would
    # autolaunch a bus for the display and leave it running after the test.
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
}

# stop_x: the server from start_x gone, and DISPLAY with it, before a
# test's next X server (a desktop's Xwayland) starts.
stop_x() {
    kill "$x_pid"
    wait "$x_pid" 2>/dev/null
    unset DISPLAY
}

window_manager_running() {
    [[ $(timeout 5 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) == *"window id"* ]]
}

# start_window_manager: openbox, once it has taken the screen.
start_window_manager() {
    openbox >/dev/null 2>&1 &
    local manager=$!
    pids+=("$manager")
    poll 30 window_manager_running || give_up "openbox does not take the screen" \
        "($(kill -0 "$manager" 2>/dev/null && echo "still running" || echo ended))"
}

# start_bus: a session bus of its own, exported in DBUS_SESSION_BUS_ADDRESS.
start_bus() {
    local output
    output=$(dbus-daemon --session --fork --print-address=1 --print-pid=1) \
        || give_up "dbus-daemon did not start"
    export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$output")
    pids+=("$(sed -n 2p <<<"$output")")
}

# monitor_notify_calls: dbus-monitor logs in $work/monitor every Notify call
# on the session bus as it is sent, hints and picture bytes included. The
# wait gives it time to subscribe before the program's first call.
monitor_notify_calls() {
    dbus-monitor --session "type='method_call',interface='org.freedesktop.Notifications',member='Notify'" \
        >"$work/monitor" 2>/dev/null &
    pids+=($!)
    sleep "$SettleDelay"
}

# A display number that nothing serves.
unused_display() {
    local n=97
    while [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]]; do n=$((n + 1)); done
    echo ":$n"
}

# await_window [XDOTOOL-MATCH...]: prints the id of the program's visible
# window once it is mapped, or nothing when it does not appear in time. The
# match is the class Project2 unless given (e.g. --pid PID).
await_window() {
    local match=("$@")
    ((${#match[@]} > 0)) || match=(--class Project2)
    timeout "$WindowTimeout" xdotool search --sync --onlyvisible "${match[@]}" 2>/dev/null | head -1
}

# start_program [-t SECONDS] NAME [COMMAND...]: starts COMMAND (the program
# in $program unless given) in the background, with this function's standard
# streams, and waits for its visible window: up to SECONDS, WindowTimeout
# unless given, or until the program ends. Sets program_pid, and window to
# the window's id. Without a window: a FAIL line "NAME: no window ...", the
# program ended, status 1.
start_program() {
    local limit=$WindowTimeout
    if [[ "$1" == -t ]]; then
        limit=$2
        shift 2
    fi
    local name=$1
    shift
    (($# > 0)) || set -- "$program"
    "$@" &
    program_pid=$!
    pids+=("$program_pid")
    window=
    local now deadline=$((${EPOCHREALTIME/./} + limit * 1000000))
    while :; do
        window=$(xdotool search --onlyvisible --class Project2 2>/dev/null | head -1)
        [[ -n "$window" ]] && return 0
        kill -0 "$program_pid" 2>/dev/null || break
        now=${EPOCHREALTIME/./}
        ((now < deadline)) || break
        sleep 0.1
    done
    if kill -0 "$program_pid" 2>/dev/null; then
        fail "$name: no window within $limit s"
        kill "$program_pid" 2>/dev/null
    else
        fail "$name: no window, the program ended"
    fi
    wait "$program_pid" 2>/dev/null
    return 1
}

# await_exit PID [STEP]: waits up to ExitTimeout for the process to end,
# looking every STEP seconds (0.1 unless given: 0.01 for a test that times
# the end), and sets code to its exit status, or to "still running" (the
# process is then killed).
await_exit() {
    local pid=$1 step=${2:-0.1}
    local deadline=$((${EPOCHREALTIME/./} + ExitTimeout * 1000000))
    while kill -0 "$pid" 2>/dev/null && ((${EPOCHREALTIME/./} < deadline)); do
        sleep "$step"
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        code="still running"
        return
    fi
    code=0
    wait "$pid" || code=$?
}

# exit_with_e NAME WINDOW PID: presses E in the window and expects the
# program to end with status 0; sets code.
exit_with_e() {
    xdotool windowfocus --sync "$2"
    xdotool key e
    await_exit "$3"
    expect "$1: E ends it with status 0" "$code" 0
}

# Focuses the window, ticks the enable box, tabs to "Pin 2" and ticks it:
# the first write to the port. With no parallel port on the machine this
# gives the program's first port message.
enable_and_set_pin2() {
    xdotool windowfocus --sync "$1"
    xdotool key space
    xdotool key Tab
    xdotool key space
    sleep "$SettleDelay"
}
