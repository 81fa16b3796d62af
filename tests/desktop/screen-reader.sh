#!/usr/bin/env bash
# Usage: screen-reader.sh PROGRAM
#
# The program heard through Debian's screen reader, with keys only: Orca on a
# private X server with a window manager, a session bus, the AT-SPI bus and
# speech-dispatcher (its sound going to ALSA's null device). What Orca says
# is read from its debug file ("SPEECH OUTPUT: '...'" lines); each step below
# checks the speech that follows its keys:
#   the title command                the window's caption
#   flat review, the panel empty     Exit and the caption "Value" only
#   Space on "Pin 2"                 the box's state and the new byte
#   the status-bar command           the byte
#   arrow keys onto the value panel  "Value 1"
#   flat review of that line         Exit, the caption "Value" and "1"
#   "where am I" there               "Value 1" again
#   flat review's top line           the first title line (with Orca 51
#                                    the caption and the title panel's
#                                    name, then that line)
#   "where am I" on Exit             the label over it
#   arrow keys onto the title panel  a name saying what it holds, its lines
#   a write with no parallel port,   the fault and what to do, once for its
#   then another key at once         kind; the status-bar command after the
#                                    key says it again, and keeps it while
#                                    the writes fail
#   Exit with the write failing      Exit's fault
#   Exit with nothing written        the byte, before the program ends
# There is no parallel port on the test machine, so enabled writes fail.
if [[ $# -ne 1 ]]; then
    echo "usage: $0 PROGRAM" >&2
    exit 2
fi
program=$1
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/x-session.sh"

for tool in orca speech-dispatcher /usr/libexec/at-spi-bus-launcher script; do
    command -v "$tool" >/dev/null || give_up "$tool is missing (packages orca, speech-dispatcher," \
        "speech-dispatcher-espeak-ng, at-spi2-core, bsdutils)"
done

# Every wait is polled; the limits matter only on failure.
readonly ReaderTimeout=60 # seconds for Orca to start speaking
readonly SpeechTimeout=20 # seconds for the speech after a key

start_x 1024x768
start_window_manager
start_bus

# Orca's settings, speech-dispatcher's socket and everything they write stay
# in this test's folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset SPEECHD_ADDRESS

# The AT-SPI bus, and its registry, started at once.
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/at-spi.log" 2>&1 &
pids+=("$!")

# Speech to ALSA's null device: with no sound server the default PulseAudio
# output stalls Orca after its second sentence.
cp -r /etc/speech-dispatcher "$work/speechd"
printf 'AudioOutputMethod "alsa"\nAudioALSADevice "null"\n' >>"$work/speechd/speechd.conf"
speech-dispatcher -s -t 0 -C "$work/speechd" >"$work/speechd.log" 2>&1 &
pids+=("$!")

# Orca writes its debug file through a block buffer, so the last steps'
# speech would stay unwritten: it writes to a terminal instead (line
# buffered), which script(1) copies to the file as it comes.
speech="$work/orca.log"
#
# Orca looks for other instances by the process name "orca" among all of the
# user's processes, and --replace kills them: this one runs as python3 and
# without --replace, so that it leaves the user's own screen reader (and any
# other run of this test) alone. With the user's Orca running it refuses to
# start, and the test says so.
script -qfec "exec /usr/bin/python3 $(command -v orca) --user-prefs '$work/orca-prefs' --debug-file=/dev/tty" \
    "$speech" </dev/null >"$work/orca.out" 2>&1 &
reader=$!
pids+=("$reader")

# Orca outlives script(1) by a moment, and a run that follows at once would
# find it still there and not start: at exit it is ended and waited for.
stop_reader() {
    local pid alive
    local -a them=("$reader")
    mapfile -t -O 1 them < <(pgrep -P "$reader")
    kill "${them[@]}" 2>/dev/null
    for _ in $(seq 100); do
        alive=0
        for pid in "${them[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
        ((alive)) || return 0
        sleep 0.1
    done
    kill -KILL "${them[@]}" 2>/dev/null
}
trap 'stop_reader; x_session_cleanup' EXIT

# spoken_since LINE: every sentence Orca spoke after line LINE of its debug
# file, one a line, without the echo of the keys this test presses. Orca 43
# writes "SPEECH OUTPUT: 'text'{voice}", Orca 48 "SPEECH OUTPUT: 'text' {voice}";
# Orca 43 ends most sentences with a full stop, Orca 48 does not: it is
# dropped.
spoken_since() {
    tail -n +"$(($1 + 1))" "$speech" 2>/dev/null | tr -d '\r' |
        sed -n "s/^.* - SPEECH OUTPUT: '\(.*\)' \?\[\?{'established.*$/\1/p" |
        grep -Ev '^(tab|space|left|right|return|e|insert|(left |right )?shift) *$' | sed 's/\.$//'
}
mark() { wc -l <"$speech" 2>/dev/null || echo 0; }

# heard NAME PATTERN [SINCE]: waits until a sentence since line SINCE (the
# step's mark unless given) matches the extended regular expression PATTERN.
heard() {
    local name=$1 pattern=$2 since=${3:-$step_mark}
    for _ in $(seq $((SpeechTimeout * 10))); do
        if spoken_since "$since" | grep -Eq -- "$pattern"; then
            pass "$name: heard /$pattern/"
            return 0
        fi
        sleep 0.1
    done
    fail "$name: nothing matched /$pattern/; Orca said: $(spoken_since "$since" | paste -sd '|')"
    return 1
}

# settle: waits until Orca has written nothing for a second.
settle() {
    local before
    for _ in $(seq "$SpeechTimeout"); do
        before=$(mark)
        sleep 1
        [[ "$(mark)" == "$before" ]] && return
    done
}

# said NAME EXPECTED: once Orca is quiet, everything it said since the step's
# mark, joined with "|", is EXPECTED.
said() {
    settle
    expect "$1" "$(spoken_since "$step_mark" | paste -sd '|')" "$2"
}

# keys KEY...: a new mark, then the keys.
keys() {
    step_mark=$(mark)
    xdotool key --delay 150 "$@"
}

step_mark=0
heard "Orca starts" "^Screen reader on" 0 ||
    give_up "Orca did not start (with Orca already running for this user a second one" \
        "does not): $(tail -n 5 "$speech" | tr -d '\r')"
settle

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb
# In the sanitized build, about one run in two of this test ends with
# LeakSanitizer's report of one D-Bus message (184 bytes and its body, both
# allocated in libdbus, the stacks cut short there) made inside Qt as the
# program ends while Orca is still asking it things; no desktop notice was
# pending then. Here only, where a screen reader talks to the program to its
# end, leaks under libdbus are suppressed; every other test keeps them.
# Can go when this test passes sanitized without it run after run.
if [[ "${LSAN_OPTIONS:-}" =~ (^|:)suppressions=([^:]+) ]]; then
    cat "${BASH_REMATCH[2]}" >"$work/lsan.supp"
    LSAN_OPTIONS=${LSAN_OPTIONS/"suppressions=${BASH_REMATCH[2]}"/"suppressions=$work/lsan.supp"}
else
    LSAN_OPTIONS="suppressions=$work/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fi
echo 'leak:libdbus-1.so' >>"$work/lsan.supp"
export LSAN_OPTIONS
step_mark=$(mark)
"$program" 2>"$work/stderr" &
pid=$!
pids+=("$pid")
window=$(await_window --pid "$pid")
[[ -n "$window" ]] || give_up "no window of $program appeared"
xdotool windowfocus --sync "$window"
heard "the window opens on the enable box" \
    "^Check this box to enable the hardware check box not checked"
settle

# Orca's desktop layout, Insert as the Orca key: Insert+keypad Enter says
# the window's title, twice at once its status bar.
keys Insert+KP_Enter
heard "the title command: the caption" "^TAVELUN/LPT TEST ?$"
settle

# Before the first change the value panel shows nothing, and reads so.
# Flat review finds nothing of it to start on: it starts at the top, and
# Insert+keypad 9 (Page Up with Num Lock off) goes to the bottom line.
keys Left
# Orca 43 says the role alone, Orca 48 the label naming the panel.
heard "arrow key onto the empty value panel" "^(label|Value( label)?)$"
settle
keys Insert+KP_Page_Up
said "flat review of the bottom line, the panel empty" "Exit Value"
keys Right
said "back to the enable box" "Check this box to enable the hardware check box not checked"

keys Tab
said "Tab onto Pin 2" "Pin 2 (Red LED) check box not checked"
keys space
said "Space on Pin 2: its state, then the byte, once" "checked|Value 1"
keys Insert+KP_Enter Insert+KP_Enter
# Orca 43 names the role "statusbar", Orca 48 "status bar".
heard "the status-bar command: the last byte" "^Value 1( status ?bar)?$"
settle

# Left from "Pin 2" is the enable box, and from there the value panel.
keys Left Left
# Orca 43 says the panel's name and role ("Value 1 label"), Orca 48 the
# label naming it and its text ("Value 1").
heard "arrow keys onto the value panel" "^Value 1( label)?$"
settle
# Orca's desktop layout: keypad 8 (Up with Num Lock off) reads the line of
# flat review, keypad Enter is "where am I".
keys KP_Up
said "flat review of the bottom line" "Exit Value 1"
keys KP_Enter
heard "where am I on the value panel" "^Value 1( label)?$"
settle
# Insert+keypad 7 (Home with Num Lock off): flat review's top line, the
# first title line; the status bar lies outside the window. Orca 51 reads
# the name of any named frame or panel as a line of its own above what it
# holds: the caption over the window, then the title panel's name; keypad 9
# (Page Up), the next line, goes on from one to the next.
readonly firstTitleLine="-  TAVELUN - Parallel port (LPT) test program  -"
keys Insert+KP_Home
settle
if [[ "$(spoken_since "$step_mark" | paste -sd '|')" =~ ^TAVELUN/LPT\ TEST\ ?$ ]]; then
    pass "flat review's top line: the window's caption (Orca 51)"
    keys KP_Page_Up
    said "flat review's next line: the title panel's name (Orca 51)" "Program name, version and setups"
    keys KP_Page_Up
    said "flat review's next line: the first title line" "$firstTitleLine"
else
    said "flat review's top line: the first title line" "$firstTitleLine"
fi

# Right from the value panel: the enable box, "Pin 2", Exit.
keys Right Right Right
heard "arrow keys onto Exit" "^Exit (push )?button"
settle
keys KP_Enter
heard "where am I on Exit: what it does" \
    "Exit by resetting the levels of the LPT port pins to 0 \(low\)$"
settle
# Orca takes its keys from the AT-SPI registry, which passes a key on to the
# program when Orca does not answer in time (a machine under full load).
kill -0 "$pid" 2>/dev/null ||
    give_up "keypad Enter reached the focused Exit and ended the program: Orca did not" \
        "take the key in time"

# Right from Exit: the title panel.
keys Right
# Orca 43 says the role ("panel"), Orca 48 does not.
heard "arrow keys onto the title panel: its name" "^Program name, version and setups( panel$| +-  TAVELUN)"
heard "arrow keys onto the title panel: its lines" \
    "TAVELUN - Parallel port \(LPT\) test program.*Ver\.1\.00.*Oskavend for Feldriss"
settle

# The hardware enabled: the next change writes, and there is no port.
keys Left Left Left
heard "back to the enable box" "^Check this box to enable the hardware check box not checked"
settle
keys space
said "the enable box ticked" "checked"
keys Tab
said "Tab onto Pin 2, ticked" "Pin 2 (Red LED) check box checked"
# The fault, and Tab pressed at once: with sound, the key would cut the
# fault short; the status bar keeps it. The status-bar command is given on
# "Pin 2": a keypad Enter that Orca lets through (its Insert pressed twice
# at once passes on, and so does a key it is too busy to take) would press
# a focused Exit.
readonly noPortTold="Pins not set: no parallel port found. The notification says what was found and what to do"
keys space Tab
heard "a write with no port: the byte, the fault, what to do" "^Value 0. $noPortTold$"
heard "Tab onto Exit at once" "^Exit (push )?button"
settle
keys shift+Tab
said "back to Pin 2" "Pin 2 (Red LED) check box not checked"
keys Insert+KP_Enter Insert+KP_Enter
heard "the status-bar command after the fault and other keys: the fault" \
    "^Value 0. $noPortTold( status ?bar)?$"
settle
keys space
said "the next write: the fault is told once" "checked|Value 1"
keys Insert+KP_Enter Insert+KP_Enter
heard "the status bar keeps the fault while the writes fail" "^Value 1. $noPortTold( status ?bar)?$"
settle

step_mark=$(mark)
xdotool key e
heard "Exit with no port: its fault" "^Value 0. Pins never set: no write of this program reached the port"
await_exit "$pid"
expect "E ends the program with status 0" "$code" 0

# Exit that writes nothing (the hardware not enabled) fails at nothing: its
# byte is heard before the program ends all the same.
step_mark=$(mark)
"$program" 2>>"$work/stderr" &
pid=$!
pids+=("$pid")
window=$(await_window --pid "$pid")
[[ -n "$window" ]] || give_up "no window of $program appeared the second time"
xdotool windowfocus --sync "$window"
heard "the window opens again" "^Check this box to enable the hardware check box not checked"
settle
step_mark=$(mark)
xdotool key e
heard "a successful Exit: its byte before the end" "^Value 0$"
await_exit "$pid"
expect "E ends the second run with status 0" "$code" 0

if ((failures > 0)); then
    echo "--- the program's standard error:"
    cat "$work/stderr"
    echo "--- Orca's speech:"
    grep -a 'SPEECH OUTPUT' "$speech" | tr -d '\r'
fi
finish
