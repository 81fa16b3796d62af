#!/bin/busybox sh
# /init of the emulated PC. Loads the parallel-port and network drivers, then
# follows the commands the host sends on the console, one line each:
#   start USER HOLDER   start Project2 as USER on the VNC display (port 5900);
#                       with HOLDER "hold" another program holds the port first
#   release             the holder lets the port go
#   term                SIGTERM to Project2
#   wait                wait for Project2 to end and report its status
#   stop                end whatever a failed case left running
#   exit
# Lines starting with "@@" are for the host. At "exit" the machine leaves
# QEMU through isa-debug-exit with 0x20 if everything it ran ended as
# expected, else 0x21.

/bin/busybox --install -s /bin
export PATH=/bin:/usr/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
exec </dev/console >/dev/console 2>&1
stty -echo
chmod 1777 /tmp

# No modules.dep in the image: load in dependency order. Without an IRQ the
# driver hands the port from one opener to a waiting one by polling. Given
# io=0x378 the driver registers a port there even when nothing answers, so
# the machine without a port probes as a stock system does (the kernel
# command line's parport_probe=auto reaches this script as a variable), and
# parport_io=ADDRESS registers the port of a card at that address.
if [ "$parport_probe" = auto ]; then
    port_options="irq=none"
elif [ -n "$parport_io" ]; then
    port_options="io=$parport_io irq=none"
else
    port_options="io=0x378 irq=none"
fi
insmod /modules/parport.ko || echo "@@error insmod parport"
insmod /modules/parport_pc.ko $port_options || echo "@@note parport_pc found no port"
insmod /modules/ppdev.ko || echo "@@error insmod ppdev"
# Debian's udev rule for the node.
if [ -e /dev/parport0 ]; then
    chown 0:7 /dev/parport0 && chmod 660 /dev/parport0
    echo "@@node $(stat -c '%A %u:%g' /dev/parport0)"
fi

# QEMU's user network: the host reaches the VNC display through a port it
# forwards to 10.0.2.15:5900.
insmod /modules/e1000.ko || echo "@@error insmod e1000"
ip link set lo up
ip addr add 10.0.2.15/24 dev eth0 && ip link set eth0 up || echo "@@error no eth0"

for user in tester other; do
    mkdir -p /home/$user /tmp/runtime-$user
    chown $user:$user /home/$user /tmp/runtime-$user
    chmod 700 /tmp/runtime-$user
done

# 480 px in 127 mm: the screen has exactly 96 dots per inch.
display="vnc:size=480x480:mmsize=127x127:port=5900"

leave() {
    printf "\\$(printf %03o "$1")" | dd of=/dev/port bs=1 seek=244 count=1 2>/dev/null
    echo "@@error isa-debug-exit did not stop the machine"
    poweroff -f
}

failures=0
program_pid=
holder_pid=

start_program() {
    user=$1 holder=$2
    rm -f /tmp/held /tmp/release /tmp/program.err /tmp/holder.err
    if [ "$holder" = hold ]; then
        /bin/portholder 2>/tmp/holder.err &
        holder_pid=$!
        tries=0
        while [ ! -e /tmp/held ] && [ $tries -lt 200 ]; do
            sleep 0.05
            tries=$((tries + 1))
        done
        [ -e /tmp/held ] || echo "@@error the holder did not claim the port"
    fi
    # su sets the user's groups from /etc/group; exec keeps the process id.
    su -s /bin/sh -c "cd /home/$user && exec env HOME=/home/$user XDG_RUNTIME_DIR=/tmp/runtime-$user \
QT_QPA_PLATFORM=$display /usr/bin/Project2" "$user" 2>/tmp/program.err &
    program_pid=$!
    echo "@@started $program_pid"
}

release_port() {
    if [ -z "$holder_pid" ]; then
        echo "@@error no holder to release"
        return
    fi
    touch /tmp/release
    wait "$holder_pid"
    holder_rc=$?
    holder_pid=
    echo "@@holder $holder_rc"
    sed 's/^/@@holder-err /' /tmp/holder.err
    [ $holder_rc -eq 0 ] || failures=$((failures + 1))
}

wait_program() {
    if [ -z "$program_pid" ]; then
        echo "@@error no program to wait for"
        return
    fi
    tries=0
    while kill -0 "$program_pid" 2>/dev/null && [ $tries -lt 300 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    if kill -0 "$program_pid" 2>/dev/null; then
        echo "@@error Project2 did not end within 30 s"
        kill -KILL "$program_pid"
        failures=$((failures + 1))
    fi
    wait "$program_pid"
    rc=$?
    program_pid=
    sed 's/^/@@err /' /tmp/program.err
    echo "@@rc $rc"
    [ -n "$holder_pid" ] && release_port
}

while :; do
    echo "@@ready"
    read -r verb a b || leave 33
    case "$verb" in
    start) start_program "$a" "$b" ;;
    release) release_port ;;
    term) [ -n "$program_pid" ] && kill -TERM "$program_pid" || echo "@@error no program to stop" ;;
    wait) wait_program ;;
    stop)
        if [ -n "$program_pid" ]; then
            kill -KILL "$program_pid"
            wait "$program_pid"
            echo "@@rc $?"
            program_pid=
        fi
        sed 's/^/@@err /' /tmp/program.err
        [ -n "$holder_pid" ] && release_port
        ;;
    exit) [ $failures -eq 0 ] && leave 32 || leave 33 ;;
    *) echo "@@error unknown command $verb" ;;
    esac
done
