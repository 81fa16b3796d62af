# Sourced by the tests that need root for a private mount namespace.
# need_root WHAT: sets root to the command prefix that gives root (none for
# root itself, password-less sudo otherwise), or ends the test as skipped
# (status 77) saying that WHAT needs it.
need_root() {
    root=()
    ((EUID == 0)) && return
    if ! sudo -n true 2>/dev/null; then
        echo "SKIP: $1 needs root or sudo without a password"
        exit 77
    fi
    # sudo resets the environment; the sanitized suite's settings (what its
    # leak check leaves out, halting on the first error, no desktop portal)
    # must reach the program as they do in the tests that run as the user.
    root=(sudo -n env)
    local name
    for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS QT_NO_XDG_DESKTOP_PORTAL; do
        if [[ -n "${!name+set}" ]]; then
            root+=("$name=${!name}")
        fi
    done
}
