#!/usr/bin/env bash
# Starts the real program with platform plugins Qt cannot use: one that is
# not installed, X11's that is found but cannot be loaded, one named with
# options or in upper case on a display that cannot be opened, a Wayland
# session whose compositor cannot be reached. The program must refuse with
# one line and status 1, never abort, or open its window on X11 without a
# word about the platform it passed over.
#
# Usage: platform.sh PATH/TO/Project2 QT_PLATFORM_PLUGIN_FOLDER [no-wayland]
# The second form hides every platform plugin but X11's, as on a system
# without the Wayland plugin's package: it needs root for a private mount namespace, taken
# from sudo when it asks for no password, and ends with status 77 (skipped)
# without either.
here=$(cd "$(dirname "$0")" && pwd)
program="$1"
plugins="$2"
mode="${3:-}"
if [[ "$mode" == no-wayland ]]; then
    source "$here/../support/need-root.sh"
    need_root "hiding the Wayland plugin (a mount namespace)"
    # Propagation is set inside, where a failure can be told plainly.
    exec "${root[@]}" unshare --mount --propagation unchanged \
        bash "$here/platform.sh" "$program" "$plugins" no-wayland-namespace
fi
source "$here/../support/x-session.sh"

if [[ "$mode" == no-wayland-namespace ]]; then
    # The package that ships the Wayland plugin, as dpkg says (it moved from
    # qt6-wayland to libqt6waylandclient6 with Qt 6.10), found before the
    # plugin is hidden.
    wayland_package=$(dpkg -S "$plugins"/libqwayland*.so 2>/dev/null | sed -n '1s/[:,].*//p')
    [[ -n "$wayland_package" ]] || {
        echo "FAIL: dpkg knows no package of the Wayland plugin in $plugins (Debian package" \
            "qt6-wayland, or libqt6waylandclient6 from Qt 6.10 on)"
        exit 1
    }
    # The X11 plugin alone in a tmpfs over Qt's plugin folder; the mounts
    # live and die with this namespace.
    mount --make-rprivate / || {
        echo "FAIL: / is not a mount point (a chroot?), so the plugin folder cannot be" \
            "hidden inside this test's namespace alone"
        exit 1
    }
    cp "$plugins/libqxcb.so" "$work/" &&
        mount -t tmpfs tmpfs "$plugins" &&
        cp "$work/libqxcb.so" "$plugins/" || { echo "FAIL: cannot hide the plugins in a mount namespace"; exit 1; }
fi

start_x
unset QT_PLUGIN_PATH QT_QPA_PLATFORM_PLUGIN_PATH
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
display=$(unused_display)

# refuses NAME LINE [VARIABLE=VALUE...]: the program, started with the
# variables set, writes LINE alone on standard error and ends with status 1.
refuses() {
    local name=$1 line=$2
    shift 2
    env "$@" timeout 20 "$program" >"$work/stdout" 2>"$work/stderr"
    expect "$name: status" "$?" 1
    expect "$name: standard error" "$(cat "$work/stderr")" "Project2: cannot open a window: $line"
    expect "$name: standard output" "$(cat "$work/stdout")" ""
}

# opens_on_x11 NAME [VARIABLE=VALUE...]: the window opens on the X server,
# E ends the program with status 0, and standard error stays empty.
opens_on_x11() {
    local name=$1
    shift
    env "$@" "$program" 2>"$work/stderr" &
    local pid=$!
    pids+=("$pid")
    local window
    window=$(await_window)
    if [[ -z "$window" ]]; then
        fail "$name: no window on X11 ($(cat "$work/stderr"))"
        return
    fi
    exit_with_e "$name" "$window" "$pid"
    expect "$name: standard error" "$(cat "$work/stderr")" ""
}

# A listening socket is all the start-up check asks of a compositor; with
# the Wayland plugin missing, Qt never speaks to it.
python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(sys.argv[1]); s.listen(8)
time.sleep(600)' "$XDG_RUNTIME_DIR/wayland-fake" &
pids+=($!)
for _ in $(seq 50); do [[ -S "$XDG_RUNTIME_DIR/wayland-fake" ]] && break; sleep 0.1; done

if [[ "$mode" == no-wayland-namespace ]]; then
    missing="the Qt platform plugin 'wayland' is not installed (install $wayland_package)"
    refuses "Wayland asked for, plugin missing" "$missing" \
        QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wayland-fake
    refuses "Wayland session, plugin missing, no X server" "$missing" \
        XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-fake DISPLAY="$display"
    # Xwayland's part: the session falls back to X11 without a word.
    opens_on_x11 "Wayland session, plugin missing" XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-fake
    finish
fi

# X11's plugin as a broken installation leaves it: found by its keys, but a
# library it needs is gone. A copy whose needed library's name is changed
# (same length) comes first in QT_PLUGIN_PATH, so Qt finds it before its own.
mkdir -p "$work/broken/platforms"
python3 - "$plugins/libqxcb.so" "$work/broken/platforms/libqxcb.so" <<'PY' ||
import sys
data = open(sys.argv[1], "rb").read()
name = b"libQt6XcbQpa.so.6\0"
if data.count(name) < 1:
    sys.exit("no " + name.decode().rstrip("\0") + " in " + sys.argv[1])
open(sys.argv[2], "wb").write(data.replace(name, b"libQt6XcbQpX.so.6\0"))
PY
    give_up "cannot make an unloadable copy of $plugins/libqxcb.so"
refuses "X11's plugin found but not loadable" \
    "the Qt platform plugin 'xcb' cannot be loaded (reinstall libqt6gui6)" \
    QT_PLUGIN_PATH="$work/broken" QT_QPA_PLATFORM=xcb
refuses "X11 in a Wayland session, its plugin not loadable, the compositor unreachable" \
    "the Qt platform plugin 'xcb' cannot be loaded (reinstall libqt6gui6)" \
    QT_PLUGIN_PATH="$work/broken" XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=nosuch
refuses "plugin not installed" "the Qt platform plugin 'nosuchplatform' is not installed" \
    QT_QPA_PLATFORM=nosuchplatform
refuses "every plugin of a list missing: the first is told" \
    "the Qt platform plugin 'nosuchplatform' is not installed" QT_QPA_PLATFORM='nosuchplatform;other'
refuses "X11 with options, display unreachable" "cannot connect to display $display" \
    QT_QPA_PLATFORM=xcb:foo=1 DISPLAY="$display"
refuses "X11 in upper case, display unreachable" "cannot connect to display $display" \
    QT_QPA_PLATFORM=XCB DISPLAY="$display"
# Qt 6.4's X11 plugin passes over options it does not know.
opens_on_x11 "X11 with options" QT_QPA_PLATFORM=xcb:foo=1
opens_on_x11 "a missing plugin before X11 in the list" QT_QPA_PLATFORM='nosuchplatform;xcb'
opens_on_x11 "Wayland session, compositor unreachable" XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=nosuch

finish
