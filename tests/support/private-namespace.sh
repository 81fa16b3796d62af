#!/usr/bin/env bash
# private-namespace.sh [FOLDER...] -- COMMAND...: runs COMMAND as root in a
# mount and network namespace of its own, where a desktop's X display :0 and
# Wayland sockets collide with nothing outside: /tmp is a fresh tmpfs (each
# FOLDER under /tmp is bound back at its own path), /run/dbus and
# /run/systemd are fresh too and hold a system bus of the namespace's own,
# and loopback is up. GNOME Shell needs that system bus; mutter counts
# display numbers from :0 and gives up after 50 tries. Root comes from
# password-less sudo for a user; status 77 without either.
set -euo pipefail
if [[ "${1:-}" != --inside ]]; then
    source "$(dirname "$0")/need-root.sh"
    need_root "a private mount and network namespace"
    command -v ip >/dev/null || { echo "FAIL: ip is not installed (Debian package iproute2)"; exit 1; }
    exec "${root[@]}" env PATH="$PATH" unshare -m -n --propagation private bash "$0" --inside "$@"
fi
shift
kept=()
while (($# > 0)) && [[ "$1" != -- ]]; do
    folder=$(realpath "$1")
    [[ "$folder" == /tmp/* ]] && kept+=("$folder")
    shift
done
shift
# The kept folders wait in mounts of their own while /tmp is replaced.
asides=()
for folder in "${kept[@]}"; do
    aside=$(mktemp -d /run/private-namespace.XXXXXX)
    mount --bind "$folder" "$aside"
    asides+=("$aside")
done
mount -t tmpfs -o mode=1777 tmpfs /tmp
for i in "${!kept[@]}"; do
    mkdir -p "${kept[$i]}"
    mount --move "${asides[$i]}" "${kept[$i]}"
    rmdir "${asides[$i]}"
done
mkdir -m 1777 /tmp/.X11-unix
ip link set lo up
for folder in /run/dbus /run/systemd; do
    mkdir -p "$folder"
    mount -t tmpfs tmpfs "$folder"
done
dbus-daemon --system --fork
exec "$@"
