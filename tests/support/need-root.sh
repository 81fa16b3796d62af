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
    root=(sudo -n)
}
