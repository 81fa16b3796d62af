#!/usr/bin/env bash
# Installs the Debian packages listed in tools/packages-<set>.txt that are
# missing. Runs apt only when something is missing, so a second run is quick.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

packages=()
for set in "$@"; do
    while read -r name; do
        [[ -z "$name" || "$name" == \#* ]] && continue
        packages+=("$name")
    done < "$here/packages-$set.txt"
done

missing=()
for name in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$name")
    fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ "$(id -u)" -ne 0 ]]; then
    if ! command -v sudo >/dev/null; then
        echo "To install ${missing[*]}: run this as root, or install sudo and give your user sudo rights" >&2
        exit 1
    fi
    sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=300 update -q
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-install-recommends "${missing[@]}"
