#!/usr/bin/env bash
# GNOME Shell 43 (Debian 12) or 48 (Debian 13) on Wayland, headless, at
# scales 1 and 2, as Debian's default desktop starts the program from its
# menu: WAYLAND_DISPLAY, DISPLAY
# (Xwayland), XDG_SESSION_TYPE=wayland and XDG_CURRENT_DESKTOP=GNOME set.
# The window is an X11 one, framed by mutter from its hints: no title-bar
# button that does nothing (mutter offers no maximise for it), maximise and
# full screen refused or undone, the whole frame centred within a pixel,
# the text the X11 window's at 96 and 192 dpi pixel for pixel on GNOME's own
# screenshot, the desktop entry found for it (GNOME's top bar names the
# program and shows its icon), Tab and Space ticking "Pin 2" as on X11, E
# ending it with status 0, and closing by the title bar with status 0.
# Usage: desktop-gnome.sh PATH/TO/Project2 PATH/TO/textpixels CAPTURE_FOLDER
here="$(cd "$(dirname "$0")" && pwd)"
if [[ "${1:-}" != --inside ]]; then
    for tool in gnome-shell:gnome-shell gdbus:libglib2.0-bin gsettings:libglib2.0-bin \
        Xwayland:xwayland /usr/libexec/gsd-xsettings:gnome-settings-daemon; do
        command -v "${tool%%:*}" >/dev/null || {
            echo "FAIL: ${tool%%:*} is not installed (Debian package ${tool#*:})"
            exit 1
        }
    done
    mkdir -p "$3"
    exec bash "$here/../support/private-namespace.sh" "$1" "$2" "$3" -- bash "$0" --inside "$@"
fi
shift
source "$here/desktop-common.sh"
program=$(realpath "$1")
textpixels="$2"
captures="$3"
desktop_entry="$here/../../desktop/org.tavelun.Project2.desktop"

shell_major=$(gnome-shell --version | sed -E 's/[^0-9]*([0-9]+).*/\1/')
readonly ShellTimeout=60 # seconds for the shell to start and answer
readonly StateDelay=1    # seconds for a refused or undone state to settle

# The references: the X11 window at 96 and 192 dpi, on an X server of its
# own, gone before the shell's Xwayland starts. XDG_RUNTIME_DIR is set per
# shell only: the reference's warning that it is not set is left out.
start_x 1600x1400
for dpi in 96 192; do capture_x11_reference "$dpi" "X11 at $dpi dpi"; done 2>/dev/null
stop_x

shell_eval() { # shell_eval JS: prints what it returns, fails when it throws
    local reply
    reply=$(timeout 10 gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.gnome.Shell.Eval "$1" 2>/dev/null) || return 1
    [[ "$reply" == "(true, '"* ]] || return 1
    reply=${reply#"(true, '"}
    reply=${reply%"')"}
    reply=${reply#\"}
    echo "${reply%\"}"
}
shell_answers() { [[ $(shell_eval 1) == 1 ]]; }
readonly Window='global.get_window_actors().map(a => a.meta_window).find(w => w.get_wm_class() === "Project2")'
window_known() { [[ $(shell_eval "!!($Window)") == true ]]; }
# The close button's request.
close_window() { shell_eval "$Window.delete(global.get_current_time())" >/dev/null; }
# Keys through a Clutter virtual keyboard. What it sends before the shell
# has been through its main loop once is lost: it is made, and a Shift
# pressed, a while before the first key.
make_keyboard() {
    shell_eval "const C = imports.gi.Clutter;
        const seat = C.get_default_backend ? C.get_default_backend().get_default_seat() : global.backend.get_default_seat();
        global.testKeys = seat.create_virtual_device(C.InputDeviceType.KEYBOARD_DEVICE);
        for (const state of [C.KeyState.PRESSED, C.KeyState.RELEASED])
            global.testKeys.notify_keyval(GLib.get_monotonic_time(), C.KEY_Shift_L, state); 1" >/dev/null
    sleep "$SettleDelay"
}
key_event() { # key_event KEYVAL-NAME PRESSED|RELEASED
    shell_eval "const C = imports.gi.Clutter;
        global.testKeys.notify_keyval(GLib.get_monotonic_time(), C.KEY_$1, C.KeyState.$2); 1" >/dev/null
}
press_key() { # press_key KEYVAL-NAME
    key_event "$1" PRESSED
    sleep 0.05
    key_event "$1" RELEASED
}
screenshot() { # screenshot FILE
    rm -f "$1"
    timeout 10 gdbus call --session --dest org.gnome.Shell.Screenshot \
        --object-path /org/gnome/Shell/Screenshot --method org.gnome.Shell.Screenshot.Screenshot \
        false false "$1" >/dev/null 2>&1 && [[ -s "$1" ]]
}
readonly ScreenshotTries=10 # one each half second, until the window is drawn
# matching_screenshot FILE REFERENCE: takes screenshots until the text
# pixels match REFERENCE or the tries run out; result is textpixels' last
# line, empty when no screenshot was taken.
matching_screenshot() {
    result=
    for _ in $(seq "$ScreenshotTries"); do
        screenshot "$1" || { sleep 0.5; continue; }
        result=$("$textpixels" compare "$2" "$1")
        [[ "$result" == 0\ * ]] && return
        sleep 0.5
    done
}

# on_gnome SCALE WIDTH HEIGHT DPI: the shell on a virtual monitor of that
# size and scale, the program started as its menu would, every check.
on_gnome() {
    local scale=$1 width=$2 height=$3 dpi=$4 label="GNOME Wayland scale $1"
    export HOME="$work/home-$scale" XDG_RUNTIME_DIR="$work/runtime-$scale"
    mkdir -p "$HOME/.local/share/applications" "$HOME/bin"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    cp "$desktop_entry" "$HOME/.local/share/applications/"
    ln -s "$program" "$HOME/bin/Project2"
    # Eval and Screenshot answer only in unsafe mode.
    local extension="$HOME/.local/share/gnome-shell/extensions/unsafe@tests"
    mkdir -p "$extension"
    echo "{\"uuid\": \"unsafe@tests\", \"name\": \"unsafe\", \"description\": \"tests\", \"shell-version\": [\"$shell_major\"]}" \
        >"$extension/metadata.json"
    # GNOME 45 and later load an extension as a module.
    if ((shell_major >= 45)); then
        echo 'export default class { enable() { global.context.unsafe_mode = true; } disable() {} }'
    else
        echo 'function init() { return { enable() { global.context.unsafe_mode = true; }, disable() {} }; }'
    fi >"$extension/extension.js"
    start_bus
    gsettings set org.gnome.shell disable-user-extensions false
    gsettings set org.gnome.shell enabled-extensions "['unsafe@tests']"
    gsettings set org.gnome.desktop.interface scaling-factor "$scale"
    # The shell finds the entry only when its Exec is on the shell's PATH.
    PATH="$HOME/bin:$PATH" XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME \
        gnome-shell --headless --wayland \
        --virtual-monitor "${width}x$height" --wayland-display gnome-test \
        >"$work/shell-$scale.log" 2>&1 &
    local shell=$!
    pids+=("$shell")
    if ! poll "$ShellTimeout" shell_answers; then
        fail "$label: the shell does not answer ($(tail -3 "$work/shell-$scale.log"))"
        kill "$shell"
        return
    fi
    expect "$label: the monitor's scale" "$(shell_eval 'global.display.get_monitor_scale(0)')" "$scale"
    # The shell starts in the overview, where windows are shown shrunk and
    # keys go to its search.
    # The start-up animation ends in the overview, and a hide asked before
    # is passed over: it is asked once the start-up is through, until the
    # overview is gone.
    overview_hidden() {
        [[ $(shell_eval 'if (!Main.layoutManager._startingUp) Main.overview.hide();
            Main.layoutManager._startingUp || Main.overview.visible || Main.overview.animationInProgress') == false ]]
    }
    poll 30 overview_hidden || fail "$label: the overview does not close"
    local display xauthority
    display=$(shell_eval 'GLib.getenv("DISPLAY")')
    xauthority=$(shell_eval 'GLib.getenv("XAUTHORITY")')
    if ((scale > 1)); then
        # The session's settings daemon gives X11 clients the scale.
        DISPLAY=$display XAUTHORITY=$xauthority /usr/libexec/gsd-xsettings >/dev/null 2>&1 &
        pids+=($!)
        xft_dpi() {
            [[ $(DISPLAY=$display XAUTHORITY=$xauthority xprop -root RESOURCE_MANAGER 2>/dev/null) \
                == *"Xft.dpi:\\t$dpi"* ]]
        }
        poll 30 xft_dpi || fail "$label: gsd-xsettings gives no Xft.dpi $dpi"
    fi
    local session=(env -u QT_QPA_PLATFORM WAYLAND_DISPLAY=gnome-test DISPLAY="$display"
        XAUTHORITY="$xauthority" XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME
        PATH="$HOME/bin:$PATH")

    local pid
    if ! start_on_desktop "$work/program-$scale.log" "${session[@]}" Project2; then
        fail "$label: no window ($(cat "$work/program-$scale.log"))"
        kill "$shell" "$pid"
        return
    fi
    sleep "$SettleDelay"
    # Client type 1 is X11: mutter frames it from its hints; a Wayland
    # window (0) would carry Qt's own title bar with a maximise button.
    expect "$label: an X11 window framed by mutter" \
        "$(shell_eval "const w = $Window; [w.get_client_type(), w.decorated].join(' ')")" "1 true"
    expect "$label: mutter offers neither maximise nor resizing" \
        "$(shell_eval "const w = $Window; [w.can_maximize(), w.resizeable].join(' ')")" "false false"
    expect "$label: the desktop entry is the window's application" \
        "$(shell_eval "Shell.WindowTracker.get_default().get_window_app($Window).get_id()")" \
        org.tavelun.Project2.desktop
    local frame
    frame=$(shell_eval "const r = $Window.get_frame_rect(); [r.x, r.y, r.width, r.height].join(' ')")
    local x y w h
    read -r x y w h <<<"$frame"
    # Mutter's coordinates: device pixels where the monitor is laid out
    # physically (GNOME 43), logical ones where it is laid out logically
    # (GNOME 48), its X11 clients then drawing at the device scale all the
    # same (the text pixels below). The client area's width in device pixels.
    local layout_w layout_h
    read -r layout_w layout_h <<<"$(shell_eval 'const g = global.display.get_monitor_geometry(0); [g.width, g.height].join(" ")')"
    expect "$label: the monitor is laid out at its size or at its size over the scale" \
        "$(( (layout_w == width && layout_h == height) || (layout_w * scale == width && layout_h * scale == height) ))" 1
    expect "$label: the client area's width in device pixels" "$(( w * width / layout_w ))" "$((346 * scale))"
    expect_centred "$label" "$frame" "$layout_w" "$layout_h"

    shell_eval "$Window.maximize(Meta.MaximizeFlags.BOTH)" >/dev/null
    sleep "$StateDelay"
    expect "$label: maximise refused" \
        "$(shell_eval "const w = $Window; const r = w.get_frame_rect(); [w.get_maximized(), r.x, r.y, r.width, r.height].join(' ')")" \
        "0 $frame"
    shell_eval "$Window.make_fullscreen()" >/dev/null
    sleep "$StateDelay"
    # Where mutter puts the window back varies (up to the top bar's height).
    expect "$label: full screen undone" \
        "$(shell_eval "const w = $Window; const r = w.get_frame_rect(); [w.is_fullscreen(), r.width, r.height].join(' ')")" \
        "false $w $h"

    # Captured with the focus, as the reference is.
    focused() { [[ $(shell_eval "const w = $Window; w.activate(global.get_current_time()); w.has_focus()") == true ]]; }
    if poll 10 focused; then
        pass "$label: the window has the focus"
    else
        fail "$label: the window does not take the focus"
    fi
    sleep "$SettleDelay"
    local result
    matching_screenshot "$work/gnome-$scale.png" "$work/x11-$dpi.xwd"
    if [[ -n "$result" ]]; then
        cp "$work/gnome-$scale.png" "$captures/"
        expect "$label: text pixels unlike the X11 window at $dpi dpi (of ${result#* })" "${result%% *}" 0
    else
        fail "$label: the shell takes no screenshot"
    fi

    make_keyboard
    press_key Tab
    press_key space
    sleep "$SettleDelay"
    matching_screenshot "$work/gnome-$scale-pin2.png" "$work/x11-$dpi-pin2.xwd"
    if [[ -n "$result" ]]; then
        cp "$work/gnome-$scale-pin2.png" "$captures/"
        expect "$label: Tab and Space tick \"Pin 2\" as on X11 (text pixels unlike, of ${result#* })" \
            "${result%% *}" 0
    else
        fail "$label: the shell takes no screenshot after Tab and Space"
    fi
    poll 10 focused
    press_key e
    await_exit "$pid"
    expect "$label: E ends it with status 0" "$code" 0

    expect_closed "$label" "the title bar" "$work/program-$scale.log" "${session[@]}" Project2
    cp "$work/shell-$scale.log" "$captures/"
    kill "$shell"
    wait "$shell" 2>/dev/null
}

# Room at scale 2 for the 692 x 924 frame below GNOME's top bar.
on_gnome 1 1280 1024 96
on_gnome 2 2560 2048 192
finish
