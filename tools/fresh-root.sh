#!/usr/bin/env bash
# Usage: tools/fresh-root.sh [--no-tests] [--as-root] [bookworm|trixie|forky]
#
# Proves on a pristine Debian 12 (bookworm, the default), Debian 13 (trixie)
# or Debian testing (forky, which gates nothing: see docs/ci.md), the minimal
# system plus git, sudo and ca-certificates, that the
# README's run and test commands work and that the Debian package builds from
# a clean clone with its Build-Depends alone.
#
# The root is made with mmdebstrap from the Debian 12 sources of this
# machine's own apt configuration; for the others the same archives with the
# suite names changed (bookworm -> trixie, bookworm-updates ->
# trixie-updates, bookworm-security -> trixie-security; forky likewise). Its tarball is kept
# in /var/cache/project2-fresh-root, one per release, and made again when
# those sources change or it is 30 days old; the last test run's whole log is
# kept there too (last-test-RELEASE.log), and the compiler cache of the
# README's commands (ccache-RELEASE, bound into each root of that release:
# ccache gives the objects the compiler would, so it shortens the builds and
# hides nothing a pristine root would show). Each run unpacks it into a new
# folder under /var/tmp, binds /proc, /sys and /dev into it (always unbound
# again at the end), and clones the checkout's current commit into it. Each
# root is bound onto itself, so / is a mount point in it as on a booted
# machine. Needs root or sudo.
#
# As an ordinary user (the default): the clone is in the home of a user with
# sudo rights. That user runs `bash tools/run.sh` with no display: it passes
# when the build finished and the program printed its own "cannot open a
# window" line. Then the same user runs `bash tools/test.sh` in the same clone
# (left out with --no-tests): every test must pass and none may be skipped.
# In a second new root, from another clean clone, `apt-get build-dep ./` and
# `dpkg-buildpackage -us -uc -b` make the package, apt installs it, and the
# installed program must reach the same line.
#
# --as-root: one root, everything done by root with the clone in
# /root/project2. First the package is built from git's files of the clone
# (tests/desktop/build-deb.sh, into build/debian-src, where the package test
# and the installed-package check of tools/test.sh find it and use it rather
# than build it again) with its Build-Depends alone and installed with apt,
# as above, and what build-dep installed is removed again (marked automatic,
# apt-get autoremove); then root runs
# `bash tools/run.sh` and `bash tools/test.sh` (unless --no-tests) in
# /root/project2 with the package installed, and the package must still be
# installed afterwards.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
if [[ "$(id -u)" -ne 0 ]]; then
    exec sudo -- bash "$0" "$@"
fi
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
with_tests=yes
as_root=no
release=bookworm
usage() {
    echo "usage: $0 [--no-tests] [--as-root] [bookworm|trixie|forky]" >&2
    exit 2
}
for arg in "$@"; do
    case "$arg" in
    --no-tests) with_tests=no ;;
    --as-root) as_root=yes ;;
    bookworm | trixie | forky) release=$arg ;;
    *) usage ;;
    esac
done

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

step_started=$SECONDS
step() {
    echo "== fresh root ($release): $* (at $((SECONDS - step_started)) s)"
}

bash "$repo/tools/setup.sh" test
command -v mmdebstrap >/dev/null || fail "mmdebstrap is missing (tools/packages-test.txt lists it)"

git=(git -c safe.directory='*' -C "$repo")
commit="$("${git[@]}" rev-parse HEAD)"
gitdir="$("${git[@]}" rev-parse --path-format=absolute --git-common-dir)"

# The Debian 12 entries of the host's apt sources, whatever file declares
# them, one line per archive and suite with its components; for the other
# releases the same archives and components with "bookworm" in the suite names
# changed to "trixie" or "forky" (the host knows no entries of those).
mapfile -t sources < <(
    apt-get indextargets --format '$(TARGET_OF) $(REPO_URI) $(RELEASE) $(COMPONENT)' \
        | awk -v release="$release" '$1 == "deb" && ($3 == "bookworm" || $3 ~ /^bookworm-/) {
                 sub(/^bookworm/, release, $3); print $2, $3, $4 }' \
        | sort -u \
        | awk '{ key = $1 " " $2; if (!(key in parts)) order[n++] = key; parts[key] = parts[key] " " $3 }
               END { for (i = 0; i < n; i++) print "deb " order[i] parts[order[i]] }'
)
[[ ${#sources[@]} -gt 0 ]] || fail "this machine's apt sources have no Debian 12 (bookworm) entry"
# How this machine reaches them (a proxy, a snapshot's expired Release
# files) goes into the root's apt configuration as well.
aptopts=()
for option in Acquire::http::Proxy Acquire::https::Proxy Acquire::Check-Valid-Until Acquire::Check-Date; do
    value="$(apt-config dump "$option" | sed -n "s|^$option \"\\(.*\\)\";\$|\\1|p" | head -n 1)"
    if [[ -n "$value" ]]; then
        aptopts+=("$option \"$value\";")
    fi
done

includes=git,sudo,ca-certificates
key="$(printf '%s\n' minbase "$includes" "${sources[@]}" "${aptopts[@]}" | sha256sum | cut -c1-16)"
cache=/var/cache/project2-fresh-root
tarball="$cache/$release-$key.tar"
ccache="$cache/ccache-$release"
ccache_in_root=/var/cache/project2-ccache
mkdir -p "$cache"
if [[ -f "$tarball" && -z "$(find "$tarball" -mtime +30)" ]]; then
    step "using the cached base system $tarball"
else
    step "making the base system with mmdebstrap from: ${sources[*]}"
    rm -f "$cache/$release"-*.tar
    options=()
    for option in "${aptopts[@]}"; do
        options+=("--aptopt=$option")
    done
    mmdebstrap --variant=minbase --include="$includes" "${options[@]}" \
        "$release" "$tarball.partial.tar" "${sources[@]}"
    mv "$tarball.partial.tar" "$tarball"
fi

logs="$(mktemp -d)"
root=""
mounted=()
# Ends whatever still runs inside the current root (started by this script),
# unmounts it and removes it.
drop_root() {
    local pid link i status=0
    [[ -n "$root" ]] || return 0
    for link in /proc/[0-9]*/root; do
        [[ "$(readlink "$link" 2>/dev/null)" == "$root" ]] || continue
        pid="${link#/proc/}"
        kill -KILL "${pid%/root}" 2>/dev/null || true
    done
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount --lazy "${mounted[i]}" \
            || echo "FAIL: could not unmount ${mounted[i]}" >&2
    done
    mounted=()
    if grep -q " $root[/ ]" /proc/self/mounts; then
        echo "FAIL: something is still mounted under $root; it is left in place" >&2
        status=1
    else
        rm -rf --one-file-system "$root"
    fi
    root=""
    return "$status"
}
cleanup() {
    local status=$?
    drop_root || status=1
    rm -rf "$logs"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [[ "$as_root" == yes ]]; then
    user=root
    home=/root
else
    user=tester
    home="/home/$user"
fi
# A new root from the tarball with a clone of $commit in $home, owned by
# $user, who may use sudo. The root is bound onto itself, so that / is a mount
# point in it and the tests' mount namespaces can make it private, as on a
# booted machine.
make_root() {
    root="$(mktemp -d /var/tmp/project2-fresh-root.XXXXXX)"
    step "unpacking into $root"
    tar -C "$root" -xf "$tarball"
    mount --bind "$root" "$root"
    mounted+=("$root")
    mount --make-private "$root"
    for dir in proc sys dev dev/pts dev/shm; do
        mount --bind "/$dir" "$root/$dir"
        mounted+=("$root/$dir")
    done
    mkdir -p "$ccache" "$root$ccache_in_root"
    mount --bind "$ccache" "$root$ccache_in_root"
    mounted+=("$root$ccache_in_root")
    if [[ "$user" != root ]]; then
        chroot "$root" useradd --create-home --shell /bin/bash "$user"
        echo "$user ALL=(ALL:ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/$user"
        chmod 0440 "$root/etc/sudoers.d/$user"
    fi
    uid="$(chroot "$root" id -u "$user")"
    gid="$(chroot "$root" id -g "$user")"
    git -c safe.directory='*' clone -q --no-hardlinks "$gitdir" "$root$home/project2"
    git -c safe.directory='*' -C "$root$home/project2" -c advice.detachedHead=false checkout -q "$commit"
    chroot "$root" chown -R "$user:$user" "$home/project2"
    chown -R "$uid:$gid" "$ccache"
}

# A login of the user: a clean environment without DISPLAY or WAYLAND_DISPLAY,
# plus build_env.
build_env=()
as_user() {
    local path=/usr/local/bin:/usr/bin:/bin
    [[ "$user" == root ]] && path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
    chroot --userspec="$uid:$gid" "$root" /usr/bin/env -i HOME="$home" USER="$user" \
        LOGNAME="$user" SHELL=/bin/bash PATH="$path" LANG=C.UTF-8 "${build_env[@]}" \
        bash -c "cd && $1"
}
# The README's commands compile through ccache (tools/packages-build.txt
# installs it), CMake's first configuration of each build folder taking the
# launcher from the environment; the package builds of the suite too. The
# package build from Build-Depends alone does not: ccache is not among them.
readme_build_env=(CCACHE_DIR="$ccache_in_root" CMAKE_C_COMPILER_LAUNCHER=ccache
                  CMAKE_CXX_COMPILER_LAUNCHER=ccache)
no_window_line='^Project2: cannot open a window: '
sudo_for_user=sudo
[[ "$user" == root ]] && sudo_for_user=""

# The package with its Build-Depends alone, installed with apt; the installed
# program must start. With "clone": from a clean clone of the one in $home,
# with dpkg-buildpackage, as the README says. With "suite": from git's files
# of the clone in $home by tests/desktop/build-deb.sh, into the folder where
# tools/test.sh's package checks look for it first.
package_build() {
    local how=$1 build folder
    build_env=()
    if [[ "$how" == clone ]]; then
        build="git clone -q project2 package/project2 && cd package/project2 &&
               $sudo_for_user env DEBIAN_FRONTEND=noninteractive apt-get -q update &&
               $sudo_for_user env DEBIAN_FRONTEND=noninteractive apt-get -q -y build-dep ./ &&
               dpkg-buildpackage -us -uc -b --jobs-try=auto"
        folder=package
    else
        build="cd project2 &&
               $sudo_for_user env DEBIAN_FRONTEND=noninteractive apt-get -q update &&
               $sudo_for_user env DEBIAN_FRONTEND=noninteractive apt-get -q -y build-dep ./ &&
               bash tests/desktop/build-deb.sh . build/debian-src >/dev/null"
        folder=project2/build/debian-src
    fi
    step "the Debian package ($how build), with apt-get build-dep ./, as $user"
    set +e
    as_user "$build && cd ~/$folder &&
             $sudo_for_user env DEBIAN_FRONTEND=noninteractive apt-get -q -y install ./project2_*.deb &&
             { /usr/bin/Project2; true; }" 2>&1 | tee "$logs/package.log"
    set -e
    debs=("$root$home/$folder"/project2_*.deb)
    [[ -f "${debs[0]}" ]] || fail "dpkg-buildpackage made no package"
    package_installed || fail "apt did not install $(basename "${debs[0]}")"
    grep -q "$no_window_line" "$logs/package.log" \
        || fail "the installed program did not print its own 'cannot open a window' line"
    echo "PASS: the package $(basename "${debs[0]}") built, installed and started"
}
package_installed() {
    chroot "$root" dpkg-query -W -f='${Status}' project2 2>/dev/null | grep -q "install ok installed"
}

# The README's two commands in the order a new user meets them.
readme_commands() {
    build_env=("${readme_build_env[@]}")
    step "bash tools/run.sh, as $user, in a clone of $commit in $home"
    set +e
    as_user 'cd project2 && bash tools/run.sh' 2>&1 | tee "$logs/run.log"
    set -e
    [[ -x "$root$home/project2/build/Project2" ]] || fail "tools/run.sh did not build the program"
    grep -q "$no_window_line" "$logs/run.log" \
        || fail "the program did not print its own 'cannot open a window' line"
    echo "PASS: tools/run.sh built the program and it started (no display here)"

    [[ "$with_tests" == yes ]] || return 0
    step "bash tools/test.sh, as $user, in the same clone"
    local test_started=$SECONDS test_status log="$cache/last-test-$release.log"
    set +e
    as_user 'cd project2 && bash tools/test.sh' >"$log" 2>&1
    test_status=$?
    set -e
    cp "$log" "$logs/test.log"
    echo "the whole log of tools/test.sh: $log"
    # The whole log is long; its summary lines and every failure are what count.
    grep -E '^(Test project|[0-9]+% tests passed|The following tests|.*\*\*\*(Failed|Timeout|Not Run|Skipped)|FAIL)' \
        "$logs/test.log" || true
    [[ $test_status -eq 0 ]] || {
        tail -n 150 "$logs/test.log"
        fail "tools/test.sh failed (status $test_status) after $((SECONDS - test_started)) s"
    }
    if grep -Eq '\*\*\*(Not Run|Skipped)' "$logs/test.log"; then
        grep -E '\*\*\*(Not Run|Skipped)' "$logs/test.log"
        fail "tools/test.sh skipped tests"
    fi
    echo "PASS: tools/test.sh installed what it needs, built and passed every test" \
        "in $((SECONDS - test_started)) s"
}

if [[ "$as_root" == yes ]]; then
    # One root: the package first, so that the suite runs beside the
    # installed program and must leave it installed.
    make_root
    chroot "$root" apt-mark showmanual | sort >"$logs/manual-before"
    package_build suite
    # build-dep marks what it installs as installed by hand: marked as
    # automatic again and removed, it leaves the package and its own
    # dependencies, so a package missing from tools/packages-*.txt still shows.
    step "apt-get autoremove: the build dependencies go again"
    added="$(chroot "$root" apt-mark showmanual | sort | comm -13 "$logs/manual-before" - \
        | grep -vx project2 || true)"
    if [[ -n "$added" ]]; then
        # shellcheck disable=SC2086 # one package name per word
        chroot "$root" apt-mark auto $added >/dev/null
    fi
    as_user "DEBIAN_FRONTEND=noninteractive apt-get -q -y autoremove --purge"
    if chroot "$root" dpkg-query -W -f='${Status}' qt6-base-dev 2>/dev/null | grep -q "install ok installed"; then
        fail "apt-get autoremove left the build dependencies (qt6-base-dev) installed"
    fi
    readme_commands
    package_installed || fail "project2 is no longer installed after the README's commands"
    echo "PASS: the package project2 is still installed"
    drop_root
else
    make_root
    readme_commands
    drop_root
    # The package needs its Build-Depends alone: a root of its own.
    make_root
    package_build clone
    drop_root
fi
step "done"
