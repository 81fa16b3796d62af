#!/usr/bin/env bash
# Builds the emulated PC's boot files in OUTDIR:
#   OUTDIR/kernel.img      Debian's current amd64 kernel
#   OUTDIR/initramfs.gz    busybox, the parallel-port modules, the programs, /init
# The kernel package is fetched with apt-get into OUTDIR once and its
# extracted files are reused on later runs.
#
#   make-guest.sh OUTDIR INIT PROGRAM...
set -euo pipefail

out=$1 init=$2
shift 2
mkdir -p "$out"
out=$(cd "$out" && pwd)
kernel=$out/kernel
modules=(drivers/parport/parport drivers/parport/parport_pc drivers/char/ppdev)

sudo=()
[[ "$(id -u)" -ne 0 ]] && sudo=(sudo)
apt_options=(-q -o DPkg::Lock::Timeout=300)
[[ "$(id -u)" -eq 0 ]] && apt_options+=(-o APT::Sandbox::User=root)

kernel_package() {
    apt-cache depends linux-image-amd64 2>/dev/null \
        | awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ { print $2; exit }'
}

download_kernel() {
    local package
    package=$(kernel_package)
    if [[ -n "$package" ]] && (cd "$kernel" && apt-get download "${apt_options[@]}" "$package"); then
        return
    fi
    # The package lists are missing or name a version the mirror no longer has.
    "${sudo[@]}" apt-get "${apt_options[@]}" update
    package=$(kernel_package)
    [[ -n "$package" ]] || { echo "make-guest: no kernel package for linux-image-amd64" >&2; exit 1; }
    (cd "$kernel" && apt-get download "${apt_options[@]}" "$package")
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

if [[ ! -s "$out/kernel.img" || ! -f "$kernel/modules/ppdev.ko" ]]; then
    rm -rf "$kernel" "$out/kernel.img"
    mkdir -p "$kernel/modules"
    download_kernel
    deb=$(ls "$kernel"/linux-image-*.deb)
    patterns=('./boot/vmlinuz-*')
    for module in "${modules[@]}"; do
        patterns+=("./lib/modules/*/kernel/$module.ko*")
    done
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$kernel" --wildcards "${patterns[@]}"
    for module in "${modules[@]}"; do
        name=$(basename "$module")
        found=$(ls "$kernel"/lib/modules/*/kernel/"$module".ko* | head -n1)
        case "$found" in
        *.ko.xz) xz -dc "$found" > "$kernel/modules/$name.ko" ;;
        *.ko.zst) zstd -dcq "$found" > "$kernel/modules/$name.ko" ;;
        *) cp "$found" "$kernel/modules/$name.ko" ;;
        esac
    done
    vmlinuz=$(ls "$kernel"/boot/vmlinuz-*)
    unpack_vmlinux "$vmlinuz" "$out/kernel.img" || cp "$vmlinuz" "$out/kernel.img"
    rm -rf "$deb" "$kernel/boot" "$kernel/lib" "$out/kernel.img.part"
fi

root=$out/root
rm -rf "$root"
mkdir -p "$root"/{bin,dev,proc,sys,tmp,modules}
cp /bin/busybox "$root/bin/busybox"
cp "$kernel"/modules/*.ko "$root/modules/"
cp "$init" "$root/init"
chmod 755 "$root/init"
for program in "$@"; do
    cp "$program" "$root/bin/"
done
(cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) | gzip -1 > "$out/initramfs.gz"
