#!/usr/bin/env bash
# The window's text is the same at every depth an X server offers: on Xvfb
# at 15, 16 and 30 bits the window has the text pixels of the window at
# 24 bits. The classic face's 1-bit glyphs take another path through Qt's
# raster engine at each depth (at 16 bits its SSE2 blit misplaced them).
# Usage: depths.sh PATH/TO/Project2 PATH/TO/textpixels CAPTURE_FOLDER
source "$(dirname "$0")/../support/x-session.sh"
program="$1"
textpixels="$2"
captures="$3"
mkdir -p "$captures"

# capture DEPTH: starts an X server of that depth and the program on it and
# keeps the window (DEPTH.xwd). At 16 bits the window may have a 32-bit
# visual; the server shows it on the 16-bit screen.
capture() {
    local depth=$1
    start_x "1280x1024x$depth"
    "$program" 2>/dev/null &
    local pid=$!
    pids+=("$pid")
    local window
    window=$(await_window)
    if [[ -n "$window" ]]; then
        sleep "$SettleDelay"
        xwd -silent -id "$window" >"$work/$depth.xwd"
    fi
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    kill "$x_pid" 2>/dev/null
    [[ -n "$window" ]]
}

if ! capture 24; then
    fail "24 bits: no window"
    finish
fi
"$textpixels" png "$work/24.xwd" "$captures/24.png"

for depth in 15 16 30; do
    if ! capture "$depth"; then
        fail "$depth bits: no window"
        continue
    fi
    "$textpixels" png "$work/$depth.xwd" "$captures/$depth.png"
    if ! read -r differing text _ < <("$textpixels" compare "$work/24.xwd" "$work/$depth.xwd"); then
        fail "$depth bits: the capture cannot be read"
        continue
    fi
    expect "$depth bits: text pixels unlike 24 bits (of $text)" "$differing" 0
done

finish
