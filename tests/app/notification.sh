#!/usr/bin/env bash
# A port fault reaches the desktop: the real program on a virtual X server
# with its own session bus and Debian's notification server dunst. There is
# no parallel port on the test machine, so the first enabled write fails.
# Checked: what dunst received (its history on the bus) and the exact Notify call
# on the bus (dbus-monitor); each notice beside its line on standard error;
# Exit's failed write told too, also when it is the first fault; no window of
# the program's own beside the notices. With no session bus or with a server
# that never answers: the window does not wait, the fault opens the
# program's own message box, which leaves the keyboard with the window (the
# next Space still toggles the focused box), and the notifier's bounds hold
# against their design values (the answer awaited 2 s, the grace at the end
# 1 s), by margins that a tenfold change cannot pass.
# Usage: notification.sh PATH/TO/Project2 [permission]
#   permission: the port exists but the user may not open it (root or sudo:
#   a private mount namespace fakes the port, the program runs as nobody or
#   as the user who called sudo, without their groups).
program="$1"
case_name="${2:-}"
here="$(cd "$(dirname "$0")" && pwd)"

if [[ "$case_name" == permission ]]; then
    # Root for the mount namespace: taken from sudo when it asks for no
    # password (the README's test command installs with sudo anyway).
    source "$here/../support/need-root.sh"
    need_root "the permission case (a mount namespace fakes the port, the program runs as another user)"
    # Propagation is set inside: where / is not a mount point (a chroot or a
    # container), unshare's own "make / private" fails.
    exec "${root[@]}" unshare --mount --propagation unchanged \
        bash "$here/notification.sh" "$program" permission-namespace
fi
if [[ "$case_name" == permission-namespace ]]; then
    # The port at 0x378 as Debian's udev makes it: root:lp 0660, replacing
    # any node the machine has. The user running the program is not in lp.
    source "$here/../support/port-namespace.sh"
    fake_port_tree
    mknod -m 0660 /dev/parport0 c 99 0 &&
        chgrp lp /dev/parport0 || { echo "FAIL: cannot fake the port in a mount namespace"; exit 1; }
    # The user who asked through sudo, without their groups, or nobody.
    user=nobody group=nogroup
    if [[ -n "${SUDO_UID:-}" && "${SUDO_UID}" != 0 ]]; then
        user=$SUDO_UID group=$SUDO_GID
    fi
    # That user may not read the checkout or the build (root's 0700 home, say):
    # the scripts and the program run from copies in the namespace's tmpfs.
    copy="$scratch/.copy"
    mkdir -p "$copy/tests" &&
        cp -r "$here" "$here/../support" "$copy/tests/" &&
        cp "$program" "$copy/Project2" &&
        chmod -R a+rX "$copy" || { echo "FAIL: cannot copy the test and the program for $user"; exit 1; }
    # The sanitized build's leak suppressions likewise: LeakSanitizer reads
    # them when it finds a leak, and ends the program when it cannot.
    if [[ "${LSAN_OPTIONS:-}" =~ (^|:)suppressions=([^:]+) ]]; then
        suppressions=${BASH_REMATCH[2]}
        cp "$suppressions" "$copy/lsan.supp" && chmod a+r "$copy/lsan.supp" ||
            { echo "FAIL: cannot copy $suppressions for $user"; exit 1; }
        export LSAN_OPTIONS=${LSAN_OPTIONS/"suppressions=$suppressions"/"suppressions=$copy/lsan.supp"}
    fi
    # And so that a run from a readable checkout proves it too, the checkout
    # and the program's folder are hidden under empty 0700 folders, where the
    # mounts stay in this namespace (the mount holding them is private).
    checkout=$(cd "$here/../.." && pwd)
    hidden=("$checkout")
    build=$(cd "$(dirname "$program")" && pwd)
    [[ "$build/" == "$checkout/"* ]] || hidden+=("$build")
    for dir in "${hidden[@]}"; do
        if [[ "$(findmnt -n -o PROPAGATION --target "$dir")" == private ]]; then
            mount -t tmpfs -o mode=0700 tmpfs "$dir" ||
                { echo "FAIL: cannot hide $dir from $user"; exit 1; }
        fi
    done
    cd / || exit 1
    exec setpriv --reuid="$user" --regid="$group" --clear-groups \
        env HOME=/tmp bash "$copy/tests/app/notification.sh" "$copy/Project2" permission-user
fi
source "$here/../support/x-session.sh"
start_x
# A window manager decides which window a new one may take the focus from.
start_window_manager

await_server() {
    for _ in $(seq 50); do
        dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null |
            grep -q 'boolean true' && return 0
        sleep 0.1
    done
    fail "no notification server on the bus"
    return 1
}

# The fields of every notification in dunst's history, oldest first, one
# per line: appname|summary|body|category|timeout (0: kept until dismissed).
# Asked on the bus directly: dunstctl's own history command needs busctl
# from systemd.
dunst_history() {
    dunstctl close-all
    sleep "$SettleDelay"
    /usr/bin/python3 -c '
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
reply = bus.call_sync("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                      "org.dunstproject.cmd0", "NotificationListHistory", None,
                      GLib.VariantType("(aa{sv})"), Gio.DBusCallFlags.NONE, 5000, None)
for n in sorted(reply.unpack()[0], key=lambda n: n["id"]):
    print("|".join(str(n[k]) for k in ("appname", "summary", "body", "category", "timeout")))'
}

now() { echo "${EPOCHREALTIME/./}"; } # microseconds

# run_program KEYS [CHECK]: starts the program with standard error to
# $work/stderr, then plays one of: pin (enable, Pin 2, then E), exit
# (enable, then E at once); runs the function CHECK, when given, before E.
# Sets code, and fault_at and exit_at: when the first fault was met and
# when E was pressed (now).
run_program() {
    if ! start_program "run ($1)" 2>"$work/stderr"; then
        code="no window"
        return
    fi
    fault_at=$(now)
    if [[ "$1" == pin ]]; then
        enable_and_set_pin2 "$window"
    else
        xdotool windowfocus --sync "$window"
        xdotool key space
    fi
    [[ -n "${2:-}" ]] && "$2"
    exit_at=$(now)
    xdotool key e
    await_exit "$program_pid"
}

# The program's visible windows: its form, and its message boxes.
program_windows() { xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null; }

# expect_within NAME MICROSECONDS LOW HIGH: LOW <= the time, in seconds <= HIGH.
expect_within() {
    local seconds
    seconds=$(awk -v us="$2" 'BEGIN { printf "%.2f", us / 1e6 }')
    if awk -v s="$seconds" -v low="$3" -v high="$4" 'BEGIN { exit !(s >= low && s <= high) }'; then
        pass "$1: $seconds s"
    else
        fail "$1: $seconds s, outside $3 to $4 s"
    fi
}

# await_box NAME: sets box to the program's window beside its form once one
# appears (within 10 s), and box_at to when it was seen.
await_box() {
    box=
    local id
    for _ in $(seq 100); do
        for id in $(program_windows); do
            [[ "$id" != "$window" ]] && box=$id
        done
        if [[ -n "$box" ]]; then
            box_at=$(now)
            pass "$1: a message box opened"
            return 0
        fi
        sleep 0.1
    done
    fail "$1: no message box opened beside the window"
    return 1
}

# no_box NAME: after longer than the notifier awaits an answer, the form is
# the program's only window.
no_box() {
    sleep 2.5
    expect "$1: no message box of the program's own" "$(program_windows | grep -c .)" 1
}

# check_box NAME: the message box of the no-port fault, with the program's
# title, leaves the keyboard with the form: the form keeps X's input focus,
# and Space toggles the focused "Pin 2" box off and on again (the screen
# changes, and comes back as it was), while the box stays open.
check_box() {
    local name=$1
    await_box "$name" || return
    sleep "$SettleDelay"
    expect "$name: the box's title" "$(xprop -id "$box" WM_NAME)" 'WM_NAME(STRING) = "TAVELUN/LPT TEST"'
    expect "$name: the form keeps the focus" "$(xdotool getwindowfocus)" "$window"
    xwd -root -silent >"$work/before.xwd"
    xdotool key space
    sleep "$SettleDelay"
    xwd -root -silent >"$work/toggled.xwd"
    xdotool key space
    sleep "$SettleDelay"
    xwd -root -silent >"$work/again.xwd"
    if cmp -s "$work/before.xwd" "$work/toggled.xwd"; then
        fail "$name: Space changed nothing on the screen"
    else
        pass "$name: Space toggled the focused box"
    fi
    if cmp -s "$work/before.xwd" "$work/again.xwd"; then
        pass "$name: a second Space toggled it back"
    else
        fail "$name: after two Spaces the screen is not as before"
    fi
    expect "$name: the box is still open" "$(program_windows | grep -c "^$box\$")" 1
}

port_lines() { grep -c '^parallel port: ' "$work/stderr"; }

# A failed Exit leaves the data pins as they were. Here no write of the run
# ever reached a port, so its summary and the start of its body say that the
# program never set them (Exit after pins were set: exit.sh).
readonly ExitSummary="Pins never set: no write of this program reached the port"
readonly ExitBodyStart="Exit's 0 was not written; no write of this run reached the port, so this program never set the data pins: "
# No parallel port on the machine: without the parport driver, or with it and
# no port found.
readonly NoPortCause="^no parallel port: the kernel's parport driver (is not loaded; load it with 'sudo modprobe parport_pc ppdev'|found none on this machine)"

# check_told NAME SUMMARY REMEDY COUNT: COUNT notifications as dunst has them,
# kept until dismissed, and the same texts as lines on standard error, in the
# same order. With the hardware enabled Exit's write fails too: the last is
# Exit's; the others have SUMMARY. Each one's cause (the body after Exit's
# opening, first letter as on standard error) matches the pattern REMEDY.
check_told() {
    local name=$1 summary=$2 remedy=$3 count=$4
    local history
    history=$(dunst_history)
    expect "$name: notifications" "$(grep -c . <<<"$history")" "$count"
    expect "$name: lines on standard error" "$(port_lines)" "$count"
    local appname got_summary body category timeout cause line n=0 lines=()
    while IFS='|' read -r appname got_summary body category timeout; do
        n=$((n + 1))
        expect "$name: application name" "$appname" "TAVELUN/LPT TEST"
        expect "$name: category" "$category" "device.error"
        expect "$name: notice $n is kept until dismissed" "$timeout" 0
        if ((n < count)); then
            expect "$name: summary" "$got_summary" "$summary"
            cause=${body,}
            line="parallel port: $cause"
        else
            expect "$name: Exit's summary" "$got_summary" "$ExitSummary"
            if [[ "$body" == "$ExitBodyStart"* ]]; then
                echo "ok: $name: Exit's notice opens with the pins never set"
            else
                fail "$name: Exit's notice does not open with '$ExitBodyStart': '$body'"
            fi
            cause=${body#"$ExitBodyStart"}
            line="parallel port: $body"
        fi
        if [[ "$cause" =~ $remedy ]]; then
            echo "ok: $name: the body gives the remedy"
        else
            fail "$name: body '$body' does not match '$remedy'"
        fi
        lines+=("$line")
    done <<<"$history"
    expect "$name: the bodies are the lines on standard error" \
        "$(printf '%s\n' "${lines[@]}")" "$(grep '^parallel port: ' "$work/stderr")"
}

# check_pictures NAME COUNT: the icon sent in the first Notify call that
# dbus-monitor logged is drawn COUNT times on the screen, once in each of
# dunst's notices. Run before dunst_history, which closes them.
check_pictures() {
    local name=$1 count=$2 found
    for _ in $(seq 30); do
        xwd -root -silent >"$work/screen.xwd" &&
            found=$(python3 "$here/find-picture.py" "$work/monitor" "$work/screen.xwd")
        [[ "$found" == "$count" ]] && break
        sleep 0.1
    done
    expect "$name: the icon is drawn in each notice" "$found" "$count"
}

# A fresh bus and dunst for each case, so that its history holds that case only.
start_notification_server() {
    start_bus
    XDG_CONFIG_HOME="$work/config" dunst >/dev/null 2>&1 &
    pids+=($!)
    await_server
}

if [[ "$case_name" == permission-user ]]; then
    start_notification_server
    run_program pin
    expect "permission: E ends it with status 0" "$code" 0
    check_told "permission" "Pins not set: no permission to use the parallel port" \
        "Permission denied; join group lp .* and log in again" 2
    finish
fi

# No port: a pin change with the hardware enabled. dbus-monitor sees the
# calls as the program sends them, icon name and hints included. The
# program runs from the build tree, where no icon theme has its icon: the
# picture goes in the image-data hint, and dunst draws it.
start_notification_server
monitor_notify_calls
no_box_with_service() { no_box "no port"; }
run_program pin no_box_with_service
expect "no port: E ends it with status 0" "$code" 0
check_pictures "no port" 2
check_told "no port" "Pins not set: no parallel port found" "$NoPortCause" 2
# One call a line, the picture's bytes left out.
mapfile -t calls < <(sed -n '/member=Notify/,$p' "$work/monitor" |
    grep -v '^ *\([0-9a-f][0-9a-f] \)*[0-9a-f][0-9a-f]$' | tr -s ' \n' ' ' |
    sed 's/method call /\n/g' | grep 'member=Notify')
expect "no port: Notify calls" "${#calls[@]}" 2
# Urgency normal for the pin change, and for Exit too: no pin was ever set,
# so nothing is left high. The last argument, expire_timeout 0: kept until
# dismissed.
urgency=(1 1)
summaries=("Pins not set: no parallel port found" "$ExitSummary")
for i in 0 1; do
    for field in "string \"TAVELUN/LPT TEST\" uint32 0 string \"org.tavelun.Project2\" string \"${summaries[i]}\"" \
        'string "desktop-entry" variant string "org.tavelun.Project2"' \
        'string "category" variant string "device.error"' \
        "string \"urgency\" variant byte ${urgency[i]} )" \
        'string "image-data" variant struct { int32 ' \
        '] int32 0 '; do
        if [[ "${calls[i]:-}" == *"$field"* ]]; then
            echo "ok: Notify call $((i + 1)) has: $field"
        else
            fail "Notify call $((i + 1)) lacks: $field (call: ${calls[i]:-})"
        fi
    done
done

# Exit meets the fault first: the notice is sent while the program ends.
start_notification_server
run_program exit
expect "fault at Exit: status 0" "$code" 0
check_told "fault at Exit" "Pins not set: no parallel port found" "$NoPortCause" 1

# No session bus: the line on standard error, the fault in the program's own
# box, and the window goes on. How long its end takes with nothing pending
# is the measure for the grace below.
check_box_no_bus() { check_box "no bus"; }
(
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
    run_program pin check_box_no_bus
    expect "no bus: E ends it with status 0, its box open" "$code" 0
    expect "no bus: the pin's and Exit's lines on standard error" "$(port_lines)" 2
    echo $(($(now) - exit_at)) >"$work/plain-end"
    exit "$failures"
)
failures=$((failures + $?))
plain_end=$(cat "$work/plain-end" 2>/dev/null || echo 0)

# A server that takes the call and never answers: the window still takes E
# at once; the box opens once the answer is given up (2 s), and Exit waits
# only for the grace (1 s) beyond the plain end.
check_box_silent() {
    check_box "silent server" || return
    expect_within "silent server: the box opens after the answer awaited" \
        $((box_at - fault_at)) 1.0 6.0
}
start_bus
/usr/bin/python3 "$here/silent-notification-server.py" "$work/silent" &
pids+=($!)
if await_server; then
    run_program pin check_box_silent
    expect "silent server: E ends it with status 0" "$code" 0
    expect_within "silent server: the grace at the end, beyond the plain end" \
        $(($(now) - exit_at - plain_end)) 0.5 4.0
    expect "silent server: the pin's and Exit's lines on standard error" "$(port_lines)" 2
    expect "silent server: both calls reached it" "$(cat "$work/silent" 2>/dev/null)" \
        "Pins not set: no parallel port found
$ExitSummary"
fi

finish
