# Sourced by the scripts in this folder: a virtual X server of its own, a
# FAIL line for every failed check, and helpers to start the program, find
# its window and wait for its end.
set -uo pipefail

failures=0
pids=()
work=$(mktemp -d)
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

readonly WindowTimeout=10 # seconds for the window to appear
readonly ExitTimeout=5    # seconds for the program to end after E
readonly SettleDelay=0.5  # seconds for a key's effect to be drawn

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect() { # expect NAME ACTUAL WANTED
    if [[ "$2" == "$3" ]]; then echo "ok: $1"; else fail "$1: got '$2', wanted '$3'"; fi
}

finish() {
    if ((failures > 0)); then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "all checks passed"
    exit 0
}

# start_x [DEPTH]: starts Xvfb on a free display, 24 bits deep unless told,
# and exports DISPLAY; x_pid is the server's. -noreset keeps root window
# properties such as Xft.dpi when the last client disconnects.
start_x() {
    exec 3< <(Xvfb -displayfd 4 -screen 0 "1280x1024x${1:-24}" -nolisten tcp -noreset 4>&1 2>/dev/null)
    x_pid=$!
    pids+=("$x_pid")
    local number
    if ! read -r -t 10 number <&3; then
        fail "Xvfb did not start"
        finish
    fi
    export DISPLAY=":$number"
    unset WAYLAND_DISPLAY QT_QPA_PLATFORM XDG_SESSION_TYPE
    # No session bus unless a script starts one: without this, libdbus would
    # autolaunch a bus for the display and leave it running after the test.
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
}

# A display number that nothing serves.
unused_display() {
    local n=97
    while [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]]; do n=$((n + 1)); done
    echo ":$n"
}

# Prints the id of the program's visible window once it is mapped, or
# nothing when it does not appear in time.
await_window() {
    timeout "$WindowTimeout" xdotool search --sync --onlyvisible --class Project2 2>/dev/null | head -1
}

# await_exit PID: waits up to ExitTimeout for the process to end and sets
# code to its exit status, or to "still running" (the process is then killed).
await_exit() {
    local pid=$1
    for _ in $(seq $((ExitTimeout * 10))); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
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
