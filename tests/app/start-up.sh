#!/usr/bin/env bash
# Starts the real program the ways a launcher or a shell may: with standard
# error closed, with standard error a pipe nobody reads, with all three
# standard streams closed, on a display that cannot be opened and with no
# display at all. The program must keep answering (E ends it with status 0)
# or refuse with one line and status 1, never hang or die of a signal; and
# stopped for longer than the start's bounds, it must open its window.
# Usage: start-up.sh PATH/TO/Project2
source "$(dirname "$0")/../support/x-session.sh"
program="$1"
start_x
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# run_and_exit NAME COMMAND: runs the program by COMMAND (in a shell that
# sets up its streams), makes the port message happen, then presses E.
run_and_exit() {
    local name=$1 command=$2
    start_program "$name" bash -c "$command" || return
    enable_and_set_pin2 "$window"
    # Still answering: the keyboard still reaches the window after the message.
    xdotool key e
    await_exit "$program_pid"
    expect "$name: E ends it with status 0" "$code" 0
}

export PROGRAM="$program" STDERR_FILE="$work/stderr"
# The key sequence really produces a port message; every case below relies
# on that message being written.
run_and_exit "plain start" 'exec "$PROGRAM" 2>"$STDERR_FILE"'
if grep -q '^parallel port: ' "$work/stderr"; then
    echo "ok: the first enabled change gives a port message"
else
    fail "no port message on standard error (is there a parallel port here?): $(cat "$work/stderr")"
fi
run_and_exit "standard error closed" 'exec "$PROGRAM" 2>&-'
run_and_exit "all three standard streams closed" 'exec "$PROGRAM" <&- >&- 2>&-'
run_and_exit "standard error a pipe nobody reads" '"$PROGRAM" 2>&1 | true; exit "${PIPESTATUS[0]}"'

# Stopped (SIGSTOP, as Ctrl+Z does) for longer than a stage of the start
# may take: at launch, and once the bus probe is over, when Qt connects to
# the display (its stage has 5 s). The time stopped is nobody's fault: the
# window opens, and no line blames a peer. A unixexec session bus that never
# answers makes the probe a process of the program's for half a second, so
# the moment it ends can be seen.
readonly BusLine="Project2: the session bus does not answer; accessibility and desktop notifications are off"
stopped_start() {
    local name=$1 when=$2 seconds=$3 wanted=""
    local pid
    if [[ "$when" == after-probe ]]; then
        wanted=$BusLine
        DBUS_SESSION_BUS_ADDRESS="unixexec:path=sleep,argv1=600" "$program" 2>"$work/stderr" &
        pid=$!
        local children=/proc/$pid/task/$pid/children seen= line
        local until=$((${EPOCHREALTIME/./} + 20000000))
        while ((${EPOCHREALTIME/./} < until)); do
            line=
            IFS= read -r line <"$children" 2>/dev/null || true
            if [[ -n "$line" ]]; then
                seen=1
            elif [[ -n "$seen" ]]; then
                break
            fi
        done
        [[ -n "$seen" ]] || fail "$name: the bus probe was not seen"
    else
        "$program" 2>"$work/stderr" &
        pid=$!
    fi
    pids+=("$pid")
    kill -STOP "$pid"
    sleep "$seconds"
    kill -CONT "$pid"
    local window
    window=$(await_window --pid "$pid")
    if [[ -z "$window" ]]; then
        fail "$name: no window ($(cat "$work/stderr"))"
        return
    fi
    exit_with_e "$name" "$window" "$pid"
    expect "$name: standard error" "$(cat "$work/stderr")" "$wanted"
}
stopped_start "stopped for 5 s at launch" launch 5
stopped_start "stopped for 6 s as Qt connects" after-probe 6

# An X server with no other client resets when its last client leaves: the
# check's connection stays until Qt's is up, so that on a server of its own
# (a kiosk started by xinit, this one) the program is two clients at once
# before either leaves. Xvfb's audit log names each client's process.
exec {audit_ready}< <(exec Xvfb -displayfd 4 -screen 0 640x480x24 -nolisten tcp -audit 4 \
    4>&1 2>"$work/audit")
pids+=($!)
read -r -t 30 audit_display <&"$audit_ready" || give_up "the audited Xvfb did not start"
DISPLAY=":$audit_display" "$program" 2>/dev/null &
audit_pid=$!
pids+=("$audit_pid")
# Qt's connection is the program's own; the check's is its probe's.
poll 10 grep -q "connected from .*pid=$audit_pid )" "$work/audit" ||
    fail "a lone X server: Qt's connection was not seen"
sleep 0.5
kill "$audit_pid"
wait "$audit_pid" 2>/dev/null
clients_before_first_leave=$(sed -n '/disconnected/q; /connected from/p' "$work/audit" | wc -l)
expect "a lone X server: the check and Qt are clients at once before either leaves" \
    "$((clients_before_first_leave >= 2))" 1

# A display that is set but cannot be opened: one line, status 1, no abort.
display=$(unused_display)
DISPLAY=$display "$program" >"$work/stdout" 2>"$work/stderr"
expect "unreachable display: status" "$?" 1
expect "unreachable display: standard error" "$(cat "$work/stderr")" \
    "Project2: cannot open a window: cannot connect to display $display"
expect "unreachable display: standard output" "$(cat "$work/stdout")" ""

# No display at all: unchanged.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" >"$work/stdout" 2>"$work/stderr"
expect "no display: status" "$?" 1
expect "no display: standard error" "$(cat "$work/stderr")" \
    "Project2: cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"

finish
