#!/usr/bin/env bash
# Usage: announcements.sh PROGRAM
#
# What a screen reader receives, as AT-SPI events in order, for a fault, a
# byte after it and the same byte twice (announcements.py, an event
# listener in place of a screen reader); then Exit ends the program.
if [[ $# -ne 1 ]]; then
    echo "usage: $0 PROGRAM" >&2
    exit 2
fi
program=$1
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/x-session.sh"

start_x 1024x768
start_bus
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb

start_program "start" || give_up "no window"
if /usr/bin/python3 -B "$here/announcements.py"; then
    await_exit "$program_pid"
    expect "Exit pressed on the accessibility bus ends it with status 0" "$code" 0
else
    fail "announcements.py"
fi
finish
