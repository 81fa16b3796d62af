#!/usr/bin/env bash
# Usage: extents.sh PROGRAM
#
# Where the accessibility bus (AT-SPI) says the controls are, against where
# they are drawn. At Xft.dpi 192 and 288 the window is the 96-dpi window
# magnified 2 and 3 times (app_rendering), so every extent, on the screen
# and within the window, is the 96-dpi one times the factor, and the object
# at the centre of a control is that control. extents.py reads them.
if [[ $# -ne 1 ]]; then
    echo "usage: $0 PROGRAM" >&2
    exit 2
fi
program=$1
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/x-session.sh"

# Room for the window at 288 dpi (1038 x 1275).
start_x 1600x1400
start_bus
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb

# measure DPI: extents.py's lines for a start at DPI in $work/DPI.
measure() {
    xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$1"
    start_program "start at $1 dpi" || return 1
    local x y
    x=$(xwininfo -id "$window" | sed -n 's/^ *Absolute upper-left X: *//p')
    y=$(xwininfo -id "$window" | sed -n 's/^ *Absolute upper-left Y: *//p')
    if ! /usr/bin/python3 -B "$here/extents.py" "$x" "$y" >"$work/$1"; then
        fail "extents at $1 dpi could not be read"
        return 1
    fi
    sed "s/^/$1 dpi: /" "$work/$1"
    kill "$program_pid"
    wait "$program_pid" 2>/dev/null || true
}

measure 96 || give_up "no extents at 96 dpi"
while IFS= read -r missed; do
    fail "at 96 dpi the object at the centre is not the control: $missed"
done < <(grep -v ' hit$' "$work/96")

for factor in 2 3; do
    dpi=$((96 * factor))
    measure "$dpi" || continue
    # Each number at 96 dpi times the factor; names and hits unchanged.
    expected=$(awk -v f="$factor" -F'  ' '{
        split($2, s, " "); split($3, w, " ")
        printf "%s  %d %d %d %d  %d %d  %s\n", $1, s[1]*f, s[2]*f, s[3]*f, s[4]*f, w[1]*f, w[2]*f, $4
    }' "$work/96")
    while IFS= read -r want; do
        name=${want%%  *}
        got=$(grep -F -- "$name  " "$work/$dpi" | head -1)
        expect "$name at $dpi dpi is where it is drawn" "$got" "$want"
    done <<<"$expected"
done
finish
