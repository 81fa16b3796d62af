#!/usr/bin/env bash
# Usage: text-queries.sh PROGRAM
#
# Every text query AT-SPI has, asked of the value panel over the
# accessibility bus with a deadline of a second each (text-queries.py);
# afterwards the window still answers and E still ends the program.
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
if /usr/bin/python3 -B "$here/text-queries.py"; then
    pass "every query answered in time, as AT-SPI specifies"
else
    fail "text-queries.py"
fi
exit_with_e "after the queries" "$window" "$program_pid"
finish
