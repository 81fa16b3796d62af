#!/usr/bin/env bash
# Usage: atspi-client.sh PROGRAM SCRIPT
#
# Starts PROGRAM on a private X server with its own D-Bus session and the
# AT-SPI bus, runs the AT-SPI client SCRIPT (a Python script of this folder)
# against it, which ends by pressing Exit over the bus, and expects the
# program to end with status 0.
if [[ $# -ne 2 ]]; then
    echo "usage: $0 PROGRAM SCRIPT" >&2
    exit 2
fi
program=$1
script=$2
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/x-session.sh"

start_x 1024x768
start_bus
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb

start_program "start" || give_up "no window"
if /usr/bin/python3 -B "$here/$script"; then
    await_exit "$program_pid"
    expect "Exit pressed on the accessibility bus ends it with status 0" "$code" 0
else
    fail "$script"
fi
finish
