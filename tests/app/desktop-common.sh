# Sourced by the real-desktop tests (desktop-*.sh) in place of
# tests/support/x-session.sh, which it brings in: the X11 window that every
# desktop's text is held to, and the checks the desktops share. Each test
# defines window_known (its desktop's answer to "is the program's window
# there") and, where it closes the window through its desktop, close_window.
source "$(dirname "${BASH_SOURCE[0]}")/../support/x-session.sh"

# capture_x11_reference DPI NAME: the program's X11 window at that Xft.dpi
# on the current X server, with no window manager: x11-DPI.xwd focused (as
# a desktop's window is when it is captured), then x11-DPI-pin2.xwd with
# "Pin 2" ticked by Tab and Space. Without them nothing can be compared, so
# the run ends ("NAME: no reference window").
capture_x11_reference() {
    local dpi=$1 name=$2
    xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$dpi"
    if start_program "$name: reference" "$program"; then
        xdotool windowfocus --sync "$window"
        sleep "$SettleDelay"
        xwd -silent -id "$window" >"$work/x11-$dpi.xwd"
        xdotool key Tab space
        sleep "$SettleDelay"
        xwd -silent -id "$window" >"$work/x11-$dpi-pin2.xwd"
        kill "$program_pid"
        wait "$program_pid" 2>/dev/null
    fi
    [[ -s "$work/x11-$dpi-pin2.xwd" ]] || give_up "$name: no reference window"
}

# no_leak_check_on_qt_wayland: in the sanitized build the program's leak
# check is off: Qt 6.4's Wayland client keeps proxies for globals that kwin
# and sway offer and weston does not (xdg-activation token requests made as
# the window goes, objects made in QWaylandDisplay's constructor) to the
# end of the process. Memory errors are still caught; the program's own
# allocations are leak-checked by the other tests. Can go with Qt 6.4
# (Debian 12), once these tests pass sanitized with the leak check on.
no_leak_check_on_qt_wayland() {
    if [[ -n "${ASAN_OPTIONS:-}" ]]; then
        export ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"
    fi
}

# expect_centred NAME FRAME WIDTH HEIGHT: FRAME ("X Y WIDTH HEIGHT", the
# whole frame, title bar and borders too) centred on a WIDTH x HEIGHT screen
# within a pixel each way.
expect_centred() {
    local name=$1 frame=$2 width=$3 height=$4 x y w h
    read -r x y w h <<<"$frame"
    local dx=$((2 * x + w - width)) dy=$((2 * y + h - height))
    if ((dx >= -2 && dx <= 2 && dy >= -2 && dy <= 2)); then
        pass "$name: the frame $frame is centred"
    else
        fail "$name: the frame $frame is not centred on ${width}x$height"
    fi
}

# start_on_desktop LOG COMMAND...: COMMAND (the program in the desktop's
# session) in the background, its standard error added to LOG; sets pid to
# its process. Fails when window_known does not hold within WindowTimeout.
start_on_desktop() {
    local log=$1
    shift
    "$@" 2>>"$log" &
    pid=$!
    pids+=("$pid")
    poll "$WindowTimeout" window_known
}

# expect_closed NAME BY LOG COMMAND...: the program started again
# (start_on_desktop) and its window closed by close_window, as BY (the
# desktop, or its title bar) closes it; the check is its status 0.
expect_closed() {
    local name=$1 by=$2 log=$3
    shift 3
    if start_on_desktop "$log" "$@"; then
        sleep "$SettleDelay"
        close_window
        await_exit "$pid"
        expect "$name: closed by $by with status 0" "$code" 0
    else
        fail "$name: no window the second time"
    fi
}
