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
# keeps the window (DEPTH.xwd); fails, with a FAIL line, when no window
# shows. At 16 bits the window may have a 32-bit visual; the server shows it
# on the 16-bit screen.
capture() {
    local depth=$1
    start_x "1280x1024x$depth"
    local status=0
    if start_program "$depth bits" 2>/dev/null; then
        sleep "$SettleDelay"
        xwd -silent -id "$window" >"$work/$depth.xwd"
        kill "$program_pid" 2>/dev/null
        wait "$program_pid" 2>/dev/null
    else
        status=1
    fi
    kill "$x_pid" 2>/dev/null
    return "$status"
}

capture 24 || finish
"$textpixels" png "$work/24.xwd" "$captures/24.png"

for depth in 15 16 30; do
    capture "$depth" || continue
    "$textpixels" png "$work/$depth.xwd" "$captures/$depth.png"
    if ! read -r differing text _ < <("$textpixels" compare "$work/24.xwd" "$work/$depth.xwd"); then
        fail "$depth bits: the capture cannot be read"
        continue
    fi
    expect "$depth bits: text pixels unlike 24 bits (of $text)" "$differing" 0
done

finish
