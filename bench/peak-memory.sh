#!/usr/bin/env bash
# Peak resident memory of Project2 against the bare window program, measured
# with GNU time (/usr/bin/time -v, Debian package "time"). Each program is
# started, shown and painted, left running for a few seconds and then ended
# with SIGTERM; the median of several runs is reported.
#
# Usage: bench/peak-memory.sh [build folder] [runs]
# The platform is whatever QT_QPA_PLATFORM and DISPLAY say: run it as
#   QT_QPA_PLATFORM=offscreen bench/peak-memory.sh build
#   xvfb-run -a -s "-screen 0 1280x1024x24" bench/peak-memory.sh build
set -euo pipefail
build="${1:-build}"
runs="${2:-5}"
seconds="${PEAK_MEMORY_SECONDS:-3}"

peak_kib() {
    local out
    out="$(mktemp)"
    /usr/bin/time -v -o "$out" timeout -s TERM "$seconds" "$@" >/dev/null 2>&1 || true
    sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$out"
    rm -f "$out"
}

median_kib() {
    local values=()
    for ((i = 0; i < runs; i++)); do
        values+=("$(peak_kib "$@")")
    done
    printf '%s\n' "${values[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

program="$(median_kib "$build/Project2")"
bare="$(median_kib "$build/bench/bare_window")"
label="$(median_kib "$build/bench/bare_window" --one-label)"
echo "platform: ${QT_QPA_PLATFORM:-xcb (DISPLAY=${DISPLAY:-})}, median of $runs runs"
echo "Project2                   peak RSS ${program} KiB"
echo "bare_window                peak RSS ${bare} KiB"
echo "bare_window --one-label    peak RSS ${label} KiB"
awk -v p="$program" -v b="$bare" -v l="$label" 'BEGIN {
    printf "ratio Project2 / bare window            %.3fx\n", p / b
    printf "ratio Project2 / bare window with text  %.3fx\n", p / l
}'
