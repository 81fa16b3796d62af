# Sourced by the tests that fake the parallel port in a private mount
# namespace (run them under unshare --mount --propagation unchanged, as
# root). fake_port_tree: /proc/sys/dev/parport shows one port, parport0 at
# 0x378, and /dev is an overlay of the machine's in which /dev/parport0 is
# gone, for the test to put its own node there. Sets scratch to a folder of
# the namespace's own (a tmpfs) for the test's files. Every mount lives and
# dies with the namespace.
fake_port_tree() {
    # Nothing mounted here may reach the machine's own mount table: every
    # mount made below lies on a mount made private first. Where / is a
    # mount point that is all of them; elsewhere only /proc and /dev are
    # touched.
    if ! mount --make-rprivate / 2>/dev/null; then
        local point
        for point in /proc /dev; do
            mountpoint -q "$point" && mount --make-rprivate "$point" || {
                echo "FAIL: / is not a mount point and neither is $point, so no mount" \
                    "can be kept inside this test's namespace"
                exit 1
            }
        done
    fi
    scratch=/proc/sys/dev
    mount -t tmpfs -o mode=0755 tmpfs "$scratch" &&
        mkdir -p "$scratch/parport/parport0" "$scratch/.dev-upper" "$scratch/.dev-work" &&
        printf '888\t0\n' >"$scratch/parport/parport0/base-addr" &&
        mount -t overlay overlay \
            -o "lowerdir=/dev,upperdir=$scratch/.dev-upper,workdir=$scratch/.dev-work" /dev &&
        rm -f /dev/parport0 || { echo "FAIL: cannot fake the port in a mount namespace"; exit 1; }
}
