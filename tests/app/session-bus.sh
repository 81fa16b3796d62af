#!/usr/bin/env bash
# Starts the real program with a session bus that takes connections and
# never answers: a socket that reads and says nothing, one that says a junk
# line and then nothing, and a stopped bus daemon; and addresses that name
# a silent socket and a working bus, where libdbus's reading decides which
# one is used. The window must show within BusWindowLimit seconds, with one
# line on standard error saying that accessibility and notices are off; a
# working bus gives no such line.
# Usage: session-bus.sh PATH/TO/Project2
source "$(dirname "$0")/../support/x-session.sh"
program="$1"
start_x
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Without the check the window waited minutes for the bus; with it, the
# bus gets half a second to answer. The limit leaves room for a machine
# under full load (the window then takes up to about 3 s).
readonly BusWindowLimit=10
# The probe's own time, pinned: a silent bus may cost the window at most
# this much more than the working bus did (design: 0.5 s; ten times that
# cannot pass).
readonly BusProbeLimit=2.0
readonly BusLine="Project2: the session bus does not answer; accessibility and desktop notifications are off"

# window_in_time NAME EXPECTED_STDERR: starts the program on the bus in
# DBUS_SESSION_BUS_ADDRESS, waits up to BusWindowLimit seconds for its
# window, then ends it with E.
window_in_time() {
    local name=$1 wanted=$2
    local start=$EPOCHREALTIME
    start_program -t "$BusWindowLimit" "$name" 2>"$work/stderr" || return
    took=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
    echo "$name: window after $took s"
    if [[ -n "$wanted" && -n "${working:-}" ]]; then
        expect "$name: the probe costs less than $BusProbeLimit s (working bus: $working s, this: $took s)" \
            "$(awk -v t="$took" -v w="$working" -v l="$BusProbeLimit" 'BEGIN { print (t - w < l) }')" 1
    fi
    exit_with_e "$name" "$window" "$program_pid"
    # Qt 6.8's bridge says when the accessibility bus has no registry, as
    # the plain bus of the case that answers has none: Qt's line, not ours.
    expect "$name: standard error" \
        "$(grep -v '^qt\.accessibility\.atspi: Error in contacting registry' "$work/stderr")" "$wanted"
}

# fake_bus PATH [REPLY]: a bus on the unix socket PATH that accepts every
# connection and reads it; after the first line a client sends it writes
# REPLY (with Python's escapes; nothing when not given) and then says no
# more, keeping the connection open.
fake_bus() {
    python3 -c '
import select, socket, sys
reply = sys.argv[2].encode().decode("unicode_escape").encode("latin-1")
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(sys.argv[1])
server.listen(8)
received = {}
while True:
    for r in select.select([server, *received], [], [])[0]:
        if r is server:
            received[server.accept()[0]] = b""
            continue
        try:
            data = r.recv(4096)
        except OSError:
            data = b""
        if not data:
            del received[r]
            r.close()
            continue
        before = received[r]
        received[r] += data
        if b"\r\n" not in before and b"\r\n" in received[r] and reply:
            r.sendall(reply)' "$1" "${2:-}" &
    pids+=($!)
    poll 5 test -S "$1" || give_up "the fake bus on $1 did not start"
}

# A real bus daemon: first answering (its window's time is the measure of
# the others), later stopped.
exec 5< <(dbus-daemon --session --nofork --nopidfile --print-pid=1 --address="unix:path=$work/bus" 2>/dev/null)
read -r -t 10 busPid <&5 || { fail "dbus-daemon did not start"; finish; }
pids+=("$busPid")
continue_bus() { kill -CONT "$busPid" 2>/dev/null; }
trap 'continue_bus; x_session_cleanup' EXIT
DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus" window_in_time "working bus" ""
working=$took

fake_bus "$work/silent-bus"
DBUS_SESSION_BUS_ADDRESS="unix:path=$work/silent-bus" window_in_time "silent socket" "$BusLine"
# One line that is neither OK nor REJECTED: libdbus answers it and waits on.
fake_bus "$work/junk-bus" 'hello\r\n'
DBUS_SESSION_BUS_ADDRESS="unix:path=$work/junk-bus" window_in_time "one junk line, then nothing" "$BusLine"
# The sign-in accepted, and nothing after it: Qt would wait on its first
# call, the window with it.
fake_bus "$work/signed-in-bus" 'OK 0123456789abcdef0123456789abcdef\r\n'
DBUS_SESSION_BUS_ADDRESS="unix:path=$work/signed-in-bus" \
    window_in_time "sign-in answered, then nothing" "$BusLine"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"

# The address as libdbus reads it: of a key given twice the first value
# counts, and a tcp entry that refuses sends it on to the next entry.
DBUS_SESSION_BUS_ADDRESS="unix:path=$work/silent-bus,path=$work/bus" \
    window_in_time "a path twice, the silent socket first" "$BusLine"
DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus,path=$work/silent-bus" \
    window_in_time "a path twice, the working bus first" ""
closedPort=$(python3 -c '
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])')
DBUS_SESSION_BUS_ADDRESS="tcp:host=127.0.0.1,port=$closedPort;unix:path=$work/silent-bus" \
    window_in_time "a refused tcp entry, then the silent socket" "$BusLine"

kill -STOP "$busPid"
window_in_time "stopped bus" "$BusLine"
continue_bus

# Entries libdbus connects to by a program it starts or by a nonce: a
# program that never answers, a TCP bus that takes the nonce and never
# answers. libdbus would wait on both for ever.
DBUS_SESSION_BUS_ADDRESS="unixexec:path=sleep,argv1=600" \
    window_in_time "unixexec of a program that never answers" "$BusLine"
# A program that starts a child of its own: neither outlives the probe
# (the child would hold the pipes of whoever started the program).
script="echo \$\$ >$work/exec-pids; sleep 600 & echo \$! >>$work/exec-pids; wait"
DBUS_SESSION_BUS_ADDRESS="unixexec:path=sh,argv1=-c,argv2=$(python3 -c '
import sys, urllib.parse
print(urllib.parse.quote(sys.argv[1], safe="/"))' "$script")" \
    window_in_time "unixexec of a program whose child never answers" "$BusLine"
left=
while read -r started; do
    [[ -n "$started" ]] && kill -0 "$started" 2>/dev/null &&
        [[ "$(awk '{ print $3 }' "/proc/$started/stat" 2>/dev/null)" != Z ]] && left+=" $started"
done <"$work/exec-pids"
expect "unixexec: nothing the probe started is left" "$left" ""
head -c 16 /dev/urandom >"$work/nonce"
exec 7< <(python3 -c '
import socket, sys, time
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(8)
print(server.getsockname()[1], flush=True)
held = []
end = time.monotonic() + 600
while time.monotonic() < end:
    held.append(server.accept()[0])')
pids+=($!)
read -r -t 10 noncePort <&7 || give_up "the silent TCP bus did not start"
DBUS_SESSION_BUS_ADDRESS="nonce-tcp:host=127.0.0.1,port=$noncePort,noncefile=$work/nonce" \
    window_in_time "nonce-tcp to a bus that never answers" "$BusLine"

# The accessibility bus, where the root window says it is (as its launcher
# sets it), silent while the session bus answers: the window goes on without
# accessibility. Qt's bridge would wait for it without end.
readonly A11yLine="Project2: the accessibility bus does not answer; the window goes on without accessibility"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS "unix:path=$work/silent-bus"
window_in_time "silent accessibility bus" "$A11yLine"
AT_SPI_BUS_ADDRESS="unix:path=$work/junk-bus" window_in_time "silent accessibility bus in AT_SPI_BUS_ADDRESS" "$A11yLine"
exec 6< <(dbus-daemon --session --nofork --nopidfile --print-pid=1 --address="unix:path=$work/a11y-bus" 2>/dev/null)
read -r -t 10 a11yPid <&6 || { fail "the accessibility dbus-daemon did not start"; finish; }
pids+=("$a11yPid")
xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS "unix:path=$work/a11y-bus"
window_in_time "accessibility bus that answers" ""
xprop -root -remove AT_SPI_BUS
unset QT_LINUX_ACCESSIBILITY_ALWAYS_ON

finish
