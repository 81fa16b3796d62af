#!/bin/busybox sh
# /init of the emulated PC. Loads the parallel-port drivers, then runs the
# cases the host sends on the console, one line each:
#   run SEQUENCE NODE-OWNER NODE-MODE UID:GID[:GROUP] HOLDER
#   exit
# Lines starting with "@@" are for the host. At "exit" the machine leaves
# QEMU through isa-debug-exit with 0x20 if every program run ended with
# status 0, else 0x21.

/bin/busybox --install -s /bin
export PATH=/bin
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
# command line's parport_probe=auto reaches this script as a variable).
if [ "$parport_probe" = auto ]; then
    port_options="irq=none"
else
    port_options="io=0x378 irq=none"
fi
insmod /modules/parport.ko || echo "@@error insmod parport"
insmod /modules/parport_pc.ko $port_options || echo "@@note parport_pc found no port"
insmod /modules/ppdev.ko || echo "@@error insmod ppdev"

leave() {
    printf "\\$(printf %03o "$1")" | dd of=/dev/port bs=1 seek=244 count=1 2>/dev/null
    echo "@@error isa-debug-exit did not stop the machine"
    poweroff -f
}

failures=0
run_case() {
    sequence=$1 owner=$2 mode=$3 user=$4 holder=$5
    rm -f /tmp/held /tmp/gave-up /tmp/released
    if [ -e /dev/parport0 ] && [ "$owner" != - ]; then
        chown "$owner" /dev/parport0 && chmod "$mode" /dev/parport0
    fi
    [ -e /dev/parport0 ] && echo "@@node $(stat -c '%A %u:%g' /dev/parport0)"

    holder_pid=
    if [ "$holder" = hold ]; then
        /bin/portholder 2>/tmp/holder.err &
        holder_pid=$!
        tries=0
        while [ ! -e /tmp/held ] && [ $tries -lt 200 ]; do
            sleep 0.05
            tries=$((tries + 1))
        done
    fi

    timeout 30 /bin/portguest --user "$user" "$sequence" >/tmp/out 2>/tmp/err
    rc=$?
    if [ -n "$holder_pid" ]; then
        wait "$holder_pid"
        holder_rc=$?
        echo "@@holder $holder_rc"
        [ $holder_rc -eq 0 ] || failures=$((failures + 1))
        sed 's/^/@@holder-err /' /tmp/holder.err
    fi
    sed 's/^/@@out /' /tmp/out
    sed 's/^/@@err /' /tmp/err
    echo "@@rc $rc"
    [ $rc -eq 0 ] || failures=$((failures + 1))
}

while :; do
    echo "@@ready"
    read -r verb a b c d e || leave 33
    case "$verb" in
    run) run_case "$a" "$b" "$c" "$d" "$e" ;;
    exit) [ $failures -eq 0 ] && leave 32 || leave 33 ;;
    *) echo "@@error unknown command $verb" ;;
    esac
done
