#!/usr/bin/env bash
# Builds the emulated PC's boot files in OUTDIR:
#   OUTDIR/kernel.img      Debian's current amd64 kernel
#   OUTDIR/initramfs.cpio  busybox, the parallel-port and network modules, the
#                          program with every library, plugin and font it
#                          loads, the port holder and /init
# The kernel package is fetched with apt-get download (no root needed) into
# OUTDIR once and its extracted files are reused on later runs.
#
#   make-guest.sh OUTDIR INIT PROGRAM PLATFORM-PLUGIN HOLDER
set -euo pipefail

fail() {
    echo "FAIL: make-guest: $*" >&2
    exit 1
}

[[ $# -eq 5 ]] || fail "usage: make-guest.sh OUTDIR INIT PROGRAM PLATFORM-PLUGIN HOLDER"
out=$1 init=$2 program=$3 plugin=$4 holder=$5
for file in "$init" "$program" "$holder" /bin/busybox; do
    [[ -f "$file" ]] || fail "$file is missing"
done
[[ -f "$plugin" ]] || fail "$plugin is missing (package qt6-qpa-plugins)"
mkdir -p "$out"
out=$(cd "$out" && pwd)
kernel=$out/kernel
modules=(drivers/parport/parport drivers/parport/parport_pc drivers/char/ppdev
         drivers/net/ethernet/intel/e1000/e1000)
# A face fontconfig can fall back on (the window's own face is built into the
# program): Liberation Sans 2 is in liberation2/ on Debian 12 and in
# liberation/ on Debian 13 (where fonts-liberation2 is a transitional package
# for fonts-liberation).
fonts=(/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf)
if [[ ! -f ${fonts[0]} && -f /usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf ]] \
    && dpkg-query -W -f='${Version}' fonts-liberation 2>/dev/null | grep -q '^1:2\.'; then
    fonts[0]=/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf
fi

kernel_package() {
    apt-cache depends linux-image-amd64 2>/dev/null \
        | awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ { print $2; exit }'
}

# The image package and those of its dependencies that carry its version in
# their names: on Debian 12 and 13 the image package holds the kernel and
# its modules itself; on Debian testing (14) they are in linux-binary-VERSION
# and linux-modules-VERSION, which it depends on.
kernel_packages() {
    local image=$1
    echo "$image"
    apt-cache depends "$image" 2>/dev/null \
        | awk -v version="${image#linux-image-}" '$1 == "Depends:" && $2 ~ /^linux-/ && $2 != "linux-image-" version \
              && substr($2, length($2) - length(version) + 1) == version { print $2 }' \
        | sort -u
}

download_kernel() {
    local image packages options=(-q)
    [[ "$(id -u)" -eq 0 ]] && options+=(-o APT::Sandbox::User=root)
    image=$(kernel_package)
    [[ -n "$image" ]] || fail "apt knows no kernel package for linux-image-amd64; run 'apt-get update' first"
    mapfile -t packages < <(kernel_packages "$image")
    (cd "$kernel" && apt-get download "${options[@]}" "${packages[@]}") \
        || fail "cannot download ${packages[*]}; if the mirror has moved on, run 'apt-get update' first"
}

# bzImage carries the kernel compressed; decompressing it here rather than
# in the emulated CPU saves most of the boot time. QEMU boots the plain ELF
# through its PVH entry. Any other format keeps the bzImage.
unpack_vmlinux() {
    local image=$1 target=$2
    local setup_sects payload_offset payload_length start magic size
    setup_sects=$(od -An -tu1 -j 0x1f1 -N1 "$image" | tr -d ' ')
    read -r payload_offset payload_length < <(od -An -tu4 -j 0x248 -N8 "$image")
    start=$(( (setup_sects + 1) * 512 + payload_offset ))
    magic=$(od -An -tx1 -j "$start" -N4 "$image" | tr -d ' ')
    local decompress
    case "$magic" in
    fd377a58) decompress=(xz -dc) ;;
    28b52ffd) decompress=(zstd -dcq) ;;
    1f8b*) decompress=(gzip -dc) ;;
    *) return 1 ;;
    esac
    command -v "${decompress[0]}" >/dev/null || return 1
    # The kernel's own decompressor stops at the payload's end, where xz
    # still expects its stream index: judge the result by its size, which
    # the last four bytes of the payload hold, not by the exit status.
    dd if="$image" iflag=skip_bytes,count_bytes skip="$start" count="$payload_length" status=none \
        | "${decompress[@]}" > "$target.part" 2>/dev/null || true
    size=$(od -An -tu4 -j "$((start + payload_length - 4))" -N4 "$image" | tr -d ' ')
    [[ "$(stat -c %s "$target.part")" == "$size" ]] || return 1
    [[ "$(od -An -tx1 -N4 "$target.part" | tr -d ' ')" == 7f454c46 ]] || return 1
    readelf -n "$target.part" 2>/dev/null | grep -q 'Xen.*(0x00000012)' || return 1
    mv "$target.part" "$target"
}

have_modules() {
    local module
    for module in "${modules[@]}"; do
        [[ -f "$kernel/modules/$(basename "$module").ko" ]] || return 1
    done
}

if [[ ! -s "$out/kernel.img" ]] || ! have_modules; then
    rm -rf "$kernel" "$out/kernel.img"
    mkdir -p "$kernel/modules"
    download_kernel
    debs=("$kernel"/linux-*.deb)
    # Debian 12 keeps the modules under /lib/modules, Debian 13 under
    # /usr/lib/modules; tar's "*" also matches "/", so one pattern finds both.
    # The kernel is /boot/vmlinuz-VERSION up to Debian 13 and
    # /usr/lib/modules/VERSION/vmlinuz on testing.
    patterns=('./boot/vmlinuz-*' './*lib/modules/*/vmlinuz')
    for module in "${modules[@]}"; do
        patterns+=("./*lib/modules/*/kernel/$module.ko*")
    done
    # Each package holds only some of the patterns, and tar fails on those it
    # does not find: what is missing after all of them is reported below.
    for deb in "${debs[@]}"; do
        dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$kernel" --wildcards "${patterns[@]}" 2>/dev/null || true
    done
    for module in "${modules[@]}"; do
        name=$(basename "$module")
        found=$(find "$kernel" -path "*/lib/modules/*/kernel/$module.ko*" -print -quit)
        [[ -n "$found" ]] || fail "$module is in none of ${debs[*]##*/}"
        case "$found" in
        *.ko.xz) xz -dc "$found" > "$kernel/modules/$name.ko" ;;
        *.ko.zst) zstd -dcq "$found" > "$kernel/modules/$name.ko" ;;
        *) cp "$found" "$kernel/modules/$name.ko" ;;
        esac
    done
    vmlinuz=$(find "$kernel" \( -path "$kernel/boot/vmlinuz-*" -o -path "*/lib/modules/*/vmlinuz" \) -print -quit)
    [[ -n "$vmlinuz" ]] || fail "the kernel image is in none of ${debs[*]##*/}"
    unpack_vmlinux "$vmlinuz" "$out/kernel.img" || cp "$vmlinuz" "$out/kernel.img"
    rm -rf "${debs[@]}" "$kernel/boot" "$kernel/lib" "$kernel/usr" "$out/kernel.img.part"
fi

root=$out/root
rm -rf "$root"
mkdir -p "$root"/{bin,dev,etc,proc,sys,tmp,home,modules,usr/bin}
cp /bin/busybox "$root/bin/busybox"
cp "$kernel"/modules/*.ko "$root/modules/"
cp "$init" "$root/init"
chmod 755 "$root/init"
cp "$holder" "$root/bin/portholder"
# The program as built, without its debugging sections.
objcopy --strip-debug "$program" "$root/usr/bin/Project2"

# Every shared object the program and the platform plugin load, at the path
# the dynamic loader looks for it (the guest has no loader cache).
copy_libraries() {
    local binary=$1 library
    ldd "$binary" | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }' \
        | while read -r library; do
            [[ -e "$root$library" ]] || cp -L --parents "$library" "$root"
        done
    [[ ${PIPESTATUS[0]} -eq 0 ]] || fail "ldd cannot list the libraries of $binary"
}
copy_libraries "$program"
cp -L --parents "$plugin" "$root"
copy_libraries "$plugin"

for font in "${fonts[@]}"; do
    [[ -f "$font" ]] || fail "$font is missing (package fonts-liberation2)"
    cp -L --parents "$font" "$root"
done
cp -rL /etc/fonts "$root/etc/fonts"

# A user in group lp, as Debian's udev gives the port node, and one without.
cat > "$root/etc/passwd" <<'EOF'
root:x:0:0:root:/root:/bin/sh
tester:x:1000:1000::/home/tester:/bin/sh
other:x:1001:1001::/home/other:/bin/sh
EOF
cat > "$root/etc/group" <<'EOF'
root:x:0:
lp:x:7:tester
tester:x:1000:
other:x:1001:
EOF

# Not compressed: the emulated CPU would spend seconds unpacking it.
(cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) > "$out/initramfs.cpio.part"
mv "$out/initramfs.cpio.part" "$out/initramfs.cpio"
rm -f "$out/initramfs.gz"
