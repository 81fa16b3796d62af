#!/usr/bin/env bash
# Time from the start of Project2 to its window shown on the X server,
# against the bare window program (bench/bare_window: the same client size
# and number of plain widgets), on the X server DISPLAY names. Each program
# is started RUNS times, alternating, and ended with SIGTERM once its window
# is visible; the medians are reported. The window is looked for with
# xdotool every few milliseconds, the same way for both, so what the
# polling adds cancels out in the difference.
#
# Usage: bench/startup-time.sh [build folder] [runs] [Project2 to time]
# The third argument times another build's Project2 (an older commit's, say)
# against this build's bare window. Run it on a server of its own:
#   xvfb-run -a -s "-screen 0 1280x1024x24" bench/startup-time.sh build 21
set -euo pipefail
build="${1:-build}"
runs="${2:-21}"
program="${3:-$build/Project2}"
[[ -n "${DISPLAY:-}" ]] || { echo "startup-time.sh: no DISPLAY (run it under xvfb-run)" >&2; exit 2; }
command -v xdotool >/dev/null || { echo "startup-time.sh: xdotool is missing" >&2; exit 2; }

# X11 alone, even when started from a Wayland session.
unset WAYLAND_DISPLAY XDG_SESSION_TYPE

# window_ms PROGRAM...: milliseconds until a visible window of its process.
window_ms() {
    local start pid now
    start=${EPOCHREALTIME/./}
    "$@" >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 20000); do
        if xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; then
            now=${EPOCHREALTIME/./}
            kill "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null || true
            echo $(((now - start) / 1000))
            return
        fi
        kill -0 "$pid" 2>/dev/null || break
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null || true
    echo "startup-time.sh: no window of $1" >&2
    exit 1
}

median() { sort -n | sed -n "$(((runs + 1) / 2))p"; }

program_times=()
bare_times=()
window_ms "$program" >/dev/null # the first start fills the file cache
for ((i = 0; i < runs; i++)); do
    program_times+=("$(window_ms "$program")")
    bare_times+=("$(window_ms "$build/bench/bare_window")")
done
p=$(printf '%s\n' "${program_times[@]}" | median)
b=$(printf '%s\n' "${bare_times[@]}" | median)
echo "X server: DISPLAY=$DISPLAY, median of $runs runs each, alternating"
echo "Project2 ($program)  time to window ${p} ms"
echo "bare_window                 time to window ${b} ms"
awk -v p="$p" -v b="$b" 'BEGIN {
    printf "Project2 - bare window  %d ms\n", p - b
    printf "Project2 / bare window  %.2fx\n", p / b
}'
