#!/usr/bin/env bash
# Starts the real program the ways a launcher or a shell may: with standard
# error closed, with standard error a pipe nobody reads, with all three
# standard streams closed, on a display that cannot be opened and with no
# display at all. The program must keep answering (E ends it with status 0)
# or refuse with one line and status 1, never hang or die of a signal.
# Usage: start-up.sh PATH/TO/Project2
source "$(dirname "$0")/../support/x-session.sh"
program="$1"
start_x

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
