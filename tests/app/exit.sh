#!/usr/bin/env bash
# Exit, against the real program on a port that records every step made on
# it (fake-parport.py: a ppdev node in user space, bound over /dev/parport0
# in a private mount namespace, with /proc/sys/dev/parport faked beside it).
#
# With an assistive technology active (AT-SPI through the accessibility
# bus): an AT-SPI client (exit-client.py) ticks the enable box and Pin 2,
# presses Exit, then toggles Pin 3 and presses Exit again while the window
# stays for the screen reader. The port gets 1, then Exit's 0, and is closed
# before the client's later steps; nothing reaches it after. Exit ends the
# program within its bound: the hold of 1 s, so never in under 0.9 s, and
# failing above 3 s.
#
# Without one: E after Pin 2; the port gets 1 and 0, and the program ends
# at once (failing above 0.5 s).
#
# A port that breaks after Pin 2 reached it: Exit's 0 fails, and since this
# run had set the pins its notification alarms (critical urgency) and says
# they were not driven low.
# Usage: exit.sh PATH/TO/Project2
program="$1"
case_name="${2:-}"
here="$(cd "$(dirname "$0")" && pwd)"

if [[ "$case_name" != namespace ]]; then
    source "$here/../support/need-root.sh"
    need_root "the Exit test (a mount namespace fakes the port)"
    exec "${root[@]}" unshare --mount --propagation unchanged \
        bash "$here/exit.sh" "$program" namespace
fi

/usr/bin/python3 -c 'import fusepy' 2>/dev/null ||
    { echo "FAIL: the fake port needs python3-fusepy"; exit 1; }
[[ -c /dev/fuse ]] || { echo "FAIL: the fake port needs /dev/fuse (package fuse3, module fuse)"; exit 1; }

source "$here/../support/x-session.sh"

readonly HoldBound=3.0   # seconds from Exit to the end while an AT listens (design: 1 s)
readonly HoldAtLeast=0.9 # the hold itself: the screen reader's time to read
readonly PlainBound=0.5  # seconds from E to the end without one (design: no wait)

source "$here/../support/port-namespace.sh"
fake_port_tree
touch /dev/parport0 || { echo "FAIL: cannot make /dev/parport0 in the namespace"; exit 1; }

# start_port: a fresh fake port logging to $work/port, bound over
# /dev/parport0.
start_port() {
    if mountpoint -q /dev/parport0; then
        umount /dev/parport0
        umount "$work/fuse"
    fi
    : >"$work/port"
    rm -f "$work/port.fail"
    /usr/bin/python3 -B "$here/fake-parport.py" "$work/fuse" "$work/port" 2>"$work/fuse.log" &
    pids+=($!)
    poll 10 test -e "$work/fuse/parport0" || give_up "the fake port did not start: $(cat "$work/fuse.log")"
    mount --bind "$work/fuse/parport0" /dev/parport0 || give_up "cannot bind the fake port"
}

# port_steps: the port's log without the client's marks, one a line.
port_steps() { grep -v '^client: ' "$work/port"; }

# seconds_since START: wall-clock seconds from START (as EPOCHREALTIME) to now.
seconds_since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }'; }
# within LOW X HIGH: LOW <= X <= HIGH.
within() { awk -v l="$1" -v x="$2" -v h="$3" 'BEGIN { exit !(l <= x && x <= h) }'; }


start_x
start_window_manager
start_bus

# With an assistive technology.
start_port
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb
if start_program "with an AT" 2>"$work/stderr"; then
    pressed=$(/usr/bin/python3 -B "$here/exit-client.py" "$work/port")
    client=$?
    await_exit "$program_pid" 0.01
    took=$(seconds_since "${pressed:-$EPOCHREALTIME}")
    expect "with an AT: the client made every step" "$client" 0
    expect "with an AT: Exit ends the program with status 0" "$code" 0
    expect "with an AT: the port got 1, then Exit's 0, then was closed; nothing after" \
        "$(port_steps | tr '\n' ' ')" "open claim write 1 write 0 close "
    # The port was let go before the client's steps during the hold.
    expect "with an AT: the port closed before the client's steps after Exit" \
        "$(grep -v '^client: Exit pressed$' "$work/port" | sed -n '/^close$/,$p' | tr '\n' ' ')" \
        "close client: Pin 3 toggled client: Exit pressed again "
    if [[ -n "$pressed" ]] && within "$HoldAtLeast" "$took" "$HoldBound"; then
        pass "with an AT: Exit took $took s (bound $HoldAtLeast to $HoldBound s)"
    else
        fail "with an AT: Exit took $took s, outside $HoldAtLeast to $HoldBound s"
    fi
    expect "with an AT: nothing on standard error" "$(grep -c '^parallel port: ' "$work/stderr")" 0
fi

# Without one: a fresh bus, on which no client has enabled accessibility,
# and no accessibility bus named on the root window. The first case's
# accessibility bus stays named there (AT_SPI_BUS), and Qt 6.8 connects to
# it and counts accessibility as active: Exit then held as with an AT.
start_port
start_bus
xprop -root -remove AT_SPI_BUS
unset QT_LINUX_ACCESSIBILITY_ALWAYS_ON
if start_program "without an AT" 2>"$work/stderr"; then
    enable_and_set_pin2 "$window"
    start=$EPOCHREALTIME
    xdotool key e
    await_exit "$program_pid" 0.01
    took=$(seconds_since "$start")
    expect "without an AT: E ends the program with status 0" "$code" 0
    expect "without an AT: the port got 1, then Exit's 0, then was closed" \
        "$(port_steps | tr '\n' ' ')" "open claim write 1 write 0 close "
    if within 0 "$took" "$PlainBound"; then
        pass "without an AT: Exit took $took s (bound $PlainBound s)"
    else
        fail "without an AT: Exit took $took s, above $PlainBound s"
    fi
fi

# Exit fails after the pins were set.
start_port
start_bus
monitor_notify_calls
if start_program "port breaks" 2>"$work/stderr"; then
    enable_and_set_pin2 "$window"
    poll 10 grep -qx 'write 1' "$work/port" || fail "port breaks: Pin 2 did not reach the port"
    touch "$work/port.fail"
    xdotool key e
    await_exit "$program_pid" 0.01
    expect "port breaks: E ends the program with status 0" "$code" 0
    expect "port breaks: the port got 1; Exit's 0 failed, and so did a fresh open" \
        "$(port_steps | tr '\n' ' ')" "open claim write 1 write 0 failed close open failed "
    expect "port breaks: Exit's line" "$(grep '^parallel port: ' "$work/stderr")" \
        "parallel port: Exit's 0 was not written, the data pins were not driven low: cannot open /dev/parport0 (I/O address 0x378): Input/output error"
    # One call a line, the picture's bytes left out.
    call=$(grep -v '^ *\([0-9a-f][0-9a-f] \)*[0-9a-f][0-9a-f]$' "$work/monitor" | tr -s ' \n' ' ')
    for field in 'string "Pins not driven low: Exit could not write 0"' \
        'string "urgency" variant byte 2 )'; do
        if [[ "$call" == *"$field"* ]]; then
            pass "port breaks: Exit's Notify call has: $field"
        else
            fail "port breaks: Exit's Notify call lacks: $field (call: $call)"
        fi
    done
fi

finish
