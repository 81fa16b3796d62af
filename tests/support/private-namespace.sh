#!/usr/bin/env bash
# private-namespace.sh KEEP COMMAND...: runs COMMAND as root in a mount and
# network namespace of its own, where a desktop's X display :0 and Wayland
# sockets collide with nothing outside: /tmp is a fresh tmpfs with the folder
# KEEP bound back into it at its own path, /run/dbus and /run/systemd are
# fresh too and hold a system bus of the namespace's own, loopback is up.
# GNOME Shell needs that system bus; mutter counts display numbers from :0 and
# gives up after 50 tries.
set -euo pipefail
if [[ "${1:-}" != --inside ]]; then
    if [[ $(id -u) -ne 0 ]]; then
        echo "private-namespace.sh: needs root for its mount and network namespace" >&2
        exit 77
    fi
    exec unshare -m -n --propagation private bash "$0" --inside "$@"
fi
shift
keep=$1
shift
# KEEP waits in a mount of its own while /tmp is replaced.
aside=$(mktemp -d /run/private-namespace.XXXXXX)
mount --bind "$keep" "$aside"
mount -t tmpfs -o mode=1777 tmpfs /tmp
mkdir -p "$keep"
mount --move "$aside" "$keep"
rmdir "$aside"
mkdir -m 1777 /tmp/.X11-unix
ip link set lo up
for folder in /run/dbus /run/systemd; do
    mkdir -p "$folder"
    mount -t tmpfs tmpfs "$folder"
done
dbus-daemon --system --fork
exec "$@"
