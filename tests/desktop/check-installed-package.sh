#!/usr/bin/env bash
# Usage: check-installed-package.sh BUILD_DIR
#
# Builds the Debian package with dpkg-buildpackage in BUILD_DIR/debian-src
# (build-deb.sh, which reuses the package when the sources are unchanged) and
# checks it as installed, in a throwaway copy of this machine: apt installs
# it as a user would, then the installed program, its libraries, hardening,
# manual page and desktop entry are checked, the program is run through
# desktop-session.sh by an ordinary user, and apt removes it again, leaving
# none of its files behind.
#
# Nothing of the machine changes. The copy is an overlay over the machine's
# own files (/, and /usr, /var, /etc where they are file systems of their
# own) with its writes in a tmpfs, mounted in a private mount namespace and
# entered with chroot; a private PID namespace ends every process started
# in it. Where project2 is installed on the machine, it is removed in the
# copy first and stays installed on the machine. apt may install the package
# alone, nothing is downloaded: its dependencies must be installed
# (tools/packages-build.txt and packages-test.txt list them).
# The machine's package list is compared before and after.
#
# Needs root or sudo (for the namespaces). The program runs as the user who
# called sudo, or as nobody when run by root, from copies of the scripts, so
# the checkout may be anywhere (in root's 0700 home, say).
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}
here="$(cd "$(dirname "$0")" && pwd)"
mode="${1:-}"

# --namespace SCRATCH DEB UID GID: root, in new mount and PID namespaces whose
# mounts still share propagation with the machine's. Makes the copy in the
# tmpfs mounted on SCRATCH and runs the checks in it.
if [[ "$mode" == --namespace ]]; then
    scratch="$2" deb="$3" uid="$4" gid="$5"
    # Nothing mounted below may reach the machine's mount table: every mount
    # is made under SCRATCH, on a mount made private first: / where it is a
    # mount point, else the mount that holds SCRATCH (/dev/shm), as in a
    # chroot whose / is a plain folder.
    if ! mount --make-rprivate / 2>/dev/null; then
        holder="$(findmnt -n -o TARGET --target "$scratch")"
        [[ "$holder" != / ]] && mount --make-rprivate "$holder" ||
            fail "neither / nor the mount holding $scratch can be made private here," \
                "so the throwaway copy of the system cannot be kept inside this check"
    fi
    mount -t tmpfs -o mode=0755 project2-check "$scratch" || fail "cannot mount a tmpfs on $scratch"
    root="$scratch/root"
    # overlay NAME FOLDER: FOLDER of the machine, read-only beneath, writes in
    # the tmpfs, mounted at the same place in the copy.
    overlay() {
        mkdir -p "$scratch/$1.upper" "$scratch/$1.work" "$root$2"
        mount -t overlay overlay \
            -o "lowerdir=$2,upperdir=$scratch/$1.upper,workdir=$scratch/$1.work" "$root$2" ||
            fail "cannot mount an overlay over $2"
    }
    overlay root /
    # Folders apt and dpkg write to that are file systems of their own; an
    # overlay does not reach into other file systems.
    for dir in /usr /var /etc; do
        if mountpoint -q "$dir"; then overlay "${dir#/}" "$dir"; fi
    done
    # The kernel's file systems; a /proc of this PID namespace; /tmp, /run and
    # /dev/shm empty and the copy's own.
    mount -t proc proc "$root/proc" &&
        mount --bind /sys "$root/sys" &&
        mount --bind /dev "$root/dev" &&
        { ! mountpoint -q /dev/pts || mount --bind /dev/pts "$root/dev/pts"; } &&
        mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm" &&
        mount -t tmpfs -o mode=1777 tmpfs "$root/tmp" &&
        mount -t tmpfs -o mode=0755 tmpfs "$root/run" ||
        fail "cannot mount /proc, /sys, /dev, /tmp and /run in the copy"
    # The package and the scripts that run inside, where any user reads them.
    inside=/var/tmp/project2-check
    mkdir -p "$root$inside/tests"
    cp -r "$here" "$here/../support" "$root$inside/tests/"
    cp "$deb" "$root$inside/"
    chmod -R a+rX "$root$inside"
    exec chroot "$root" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin \
        HOME=/root LANG=C.UTF-8 bash "$inside/tests/desktop/check-installed-package.sh" \
        --inside "$inside/$(basename "$deb")" "$uid" "$gid"
fi

# --inside DEB UID GID: root, in the throwaway copy. Installs DEB, checks
# it, runs it as UID:GID, removes it.
if [[ "$mode" == --inside ]]; then
    deb="$2" uid="$3" gid="$4"
    export DEBIAN_FRONTEND=noninteractive
    # No package caches written: apt keeps them in memory.
    apt=(apt-get -q -y -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=)
    log=/tmp/apt.log
    # apt_run WHAT ARGS...: apt-get with its output in the log, shown on failure.
    apt_run() {
        local what=$1
        shift
        "${apt[@]}" "$@" >"$log" 2>&1 || {
            tail -n 30 "$log" >&2
            fail "$what: apt-get $* failed"
        }
    }
    package="$(dpkg-deb --field "$deb" Package)"
    if installed "$package"; then
        echo "$package $(dpkg-query -W -f='${Version}' "$package") is installed on this machine:" \
            "removed in the copy first, it stays installed on the machine"
        apt_run "removing the machine's copy" remove "$package"
    fi

    # Nothing is downloaded: apt may install this package alone.
    others="$("${apt[@]}" --simulate install "$deb" 2>/dev/null |
        sed -n 's/^Inst \([^ ]*\) .*/\1/p' | grep -vx "$package" | tr '\n' ' ' || true)"
    [[ -z "$others" ]] || fail "apt would install $others with $package: install them on this" \
        "machine (tools/packages-build.txt or packages-test.txt must list them)"
    echo "apt install $(basename "$deb")"
    apt_run "installing $package" install "$deb"
    installed "$package" || fail "apt did not install $package"

    program=/usr/bin/Project2
    [[ -x "$program" ]] || fail "$program is not installed"
    dpkg -L "$package" | grep -qx "$program" || fail "$program does not belong to $package"

    missing="$(ldd "$program" | grep 'not found' || true)"
    [[ -z "$missing" ]] || fail "$program lacks libraries: $missing"
    echo "ldd $program: every library found"
    # Each feature must be there when this release's build flags ask for it
    # (debian/rules sets hardening=+all) and it can be had. Control-flow
    # protection (IBT/SHSTK) is asked for on Debian 13, not on Debian 12, and
    # the linker keeps it only when every object has it: the C start files of
    # both releases lack it (measured: Scrt1.o, and Debian 13's own programs
    # have none). Branch protection exists on arm64 only, though Debian 13's
    # hardening-check looks for it everywhere.
    flags="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CFLAGS)"
    options=()
    start_notes="$(readelf -n "$(gcc -print-file-name=Scrt1.o)" 2>/dev/null || true)"
    [[ "$flags" == *-fcf-protection* && "$start_notes" == *IBT* ]] || options+=(--nocfprotection)
    help="$(hardening-check --help 2>&1 || true)"
    if [[ "$help" == *--nobranchprotection* && "$flags" != *-mbranch-protection* ]]; then
        options+=(--nobranchprotection)
    fi
    hardening-check "${options[@]}" "$program" || fail "$program lacks some of Debian's hardening"

    page="$(man -w Project2 2>&1)" || fail "man finds no page for Project2: $page"
    dpkg -L "$package" | grep -qx "$page" || fail "man shows $page, which $package did not install"
    warnings="$(MANWIDTH=80 man --warnings Project2 2>&1 >/dev/null)"
    [[ -z "$warnings" ]] || fail "man Project2 warns: $warnings"
    MANWIDTH=80 man Project2 2>/dev/null | grep -q "Project2 - set the data pins" \
        || fail "man Project2 does not show the page's NAME line"
    echo "man Project2: $page"

    entries=($(dpkg -L "$package" | grep '^/usr/share/applications/.*\.desktop$'))
    [[ ${#entries[@]} -eq 1 ]] || fail "expected one desktop entry in $package, found ${#entries[@]}"
    entry="${entries[0]}"
    desktop-file-validate "$entry" || fail "$entry does not validate"
    exec_command="$(sed -n 's/^Exec=//p' "$entry" | head -n 1)"
    resolved="$(command -v "${exec_command%% *}" || true)"
    [[ -n "$resolved" && "$(readlink -f "$resolved")" == "$program" ]] \
        || fail "Exec=$exec_command of $entry does not start $program (PATH gives '${resolved}')"
    echo "$entry: Exec=$exec_command starts $program"
    icon="$(sed -n 's/^Icon=//p' "$entry" | head -n 1)"
    compgen -G "/usr/share/icons/hicolor/*/apps/$icon.png" >/dev/null \
        || fail "no hicolor icon named $icon is installed"
    echo "$entry: Icon=$icon is installed"
    for metainfo in $(dpkg -L "$package" | grep '^/usr/share/metainfo/'); do
        appstreamcli validate --no-net "$metainfo" >/dev/null || fail "$metainfo does not validate"
    done

    # The installed program as a user starts it: not root, none of the
    # user's groups, a home and runtime folder of its own.
    home="$(mktemp -d /tmp/home.XXXXXX)"
    mkdir -m 0700 "$home/runtime"
    chown -R "$uid:$gid" "$home"
    echo "the installed program runs as user $(id -nu "$uid" 2>/dev/null || echo "$uid")"
    setpriv --reuid="$uid" --regid="$gid" --clear-groups \
        env HOME="$home" XDG_RUNTIME_DIR="$home/runtime" \
        bash "$here/desktop-session.sh" "$program" "$entry" ||
        fail "the installed program failed its desktop session"

    shipped=()
    while read -r path; do
        [[ -d "$path" ]] || shipped+=("$path")
    done < <(dpkg -L "$package")
    apt_run "removing $package" remove "$package"
    for path in "${shipped[@]}"; do
        [[ ! -e "$path" ]] || fail "$path is still there after apt-get remove"
    done
    status="$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || true)"
    [[ -z "$status" || "$status" == "un "* ]] || fail "dpkg still records $package after apt-get remove: '$status'"
    echo "$package removed: none of its ${#shipped[@]} files left, no record in dpkg"
    exit 0
fi

if [[ $# -ne 1 || ! -f "$1/CMakeCache.txt" ]]; then
    echo "usage: $0 BUILD_DIR (a configured and built Project2 build folder)" >&2
    exit 2
fi
build="$(cd "$1" && pwd)"
as_root=()
if ((EUID != 0)); then
    command -v sudo >/dev/null || fail "the check needs root, or sudo for its namespaces"
    as_root=(sudo)
fi
# The user who runs the installed program: the one who called sudo, or
# nobody (not root, as a desktop user is not).
uid="$(id -u nobody)" gid="$(id -g nobody)"
if ((EUID != 0)); then
    uid="$(id -u)" gid="$(id -g)"
fi

deb="$(bash "$here/build-deb.sh" "$here/../.." "$build/debian-src")" || fail "the package was not built"

packages() { dpkg-query -W -f='${Package}:${Architecture} ${Version} ${db:Status-Abbrev}\n' | sort; }
before="$(packages)"
# The tmpfs for the copy is mounted on a fresh folder in /dev/shm, a mount
# point in a chroot too.
scratch="$(mktemp -d /dev/shm/project2-check.XXXXXX)"
trap 'rmdir "$scratch"' EXIT
status=0
"${as_root[@]}" unshare --mount --pid --fork --kill-child --propagation unchanged \
    bash "$here/check-installed-package.sh" --namespace "$scratch" "$deb" "$uid" "$gid" || status=$?
after="$(packages)"
[[ "$after" == "$before" ]] || fail "this machine's package list changed during the check:
$(diff <(echo "$before") <(echo "$after"))"
echo "this machine's package list is the same as before the check"
exit "$status"
