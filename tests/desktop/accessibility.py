#!/usr/bin/python3
"""Uses the running Project2 the way a screen reader does, through the
AT-SPI accessibility bus: finds the eight pin boxes by name, toggles
"Pin 2 (Red LED)" on and off while reading the value panel, then presses
Exit. Prints each step; exits non-zero on the first fault.

Roles are compared as AT-SPI role constants, not by their names: Debian 13's
at-spi2-core calls a push button "button" where Debian 12's says "push
button"."""

import pyatspi

from atspi_program import application, descendants, do_action, fail, wait_for

PINS = [
    "Pin 2 (Red LED)", "Pin 3 (Yellow LED)", "Pin 4 (Blue LED)", "Pin 5 (Green LED)",
    "Pin 6 (Red LED)", "Pin 7 (Yellow LED)", "Pin 8 (Blue LED)", "Pin 9 (Orange LED)",
]


def one(objects, what):
    if len(objects) != 1:
        fail("expected one %s, found %d" % (what, len(objects)))
    return objects[0]


def checked(box):
    return box.getState().contains(pyatspi.STATE_CHECKED)


def panel_name(text):
    """The value panel's name: "Value", then the number it shows; none
    while it shows nothing."""
    return "Value " + text if text else ""


def shown_value(panel):
    text = panel.queryText()
    return text.getText(0, text.characterCount)


def expect_value(panel, expected, after):
    wait_for(lambda: shown_value(panel) == expected,
             "the value panel to read %r after %s (it reads %r)"
             % (expected, after, shown_value(panel)))
    if panel.name != panel_name(expected):
        fail("the value panel is named %r after %s, not %r"
             % (panel.name, after, panel_name(expected)))
    print("value panel reads %r and is named %r after %s" % (expected, panel.name, after))


def main():
    app = wait_for(application, "Project2 on the accessibility bus")
    print("application %r on the accessibility bus" % app.name)
    objects = list(descendants(app))

    boxes = {}
    for name in PINS:
        box = one([o for o in objects if o.name == name], "object named %r" % name)
        if box.getRole() != pyatspi.ROLE_CHECK_BOX:
            fail("%r is a %s, not a check box" % (name, box.getRoleName()))
        if checked(box):
            fail("%r is checked at start" % name)
        boxes[name] = box
        print("found check box %r" % name)

    # The "Value" caption is a label of the same name; the panel is the one
    # that carries its number as text and after its name.
    panel = one([o for o in objects if "Text" in o.get_interfaces()
                 and o.name == panel_name(shown_value(o))],
                "text object named 'Value' and the number it shows")
    print("found value panel %r (%s)" % (panel.name, panel.getRoleName()))
    if shown_value(panel) != "":
        fail("the value panel reads %r at start, not blank" % shown_value(panel))
    print("value panel is blank at start")

    pin2 = boxes["Pin 2 (Red LED)"]
    do_action(pin2, "Toggle")
    wait_for(lambda: checked(pin2), "'Pin 2 (Red LED)' to be checked")
    others = [name for name, box in boxes.items() if box is not pin2 and checked(box)]
    if others:
        fail("toggling Pin 2 also checked %s" % others)
    expect_value(panel, "1", "checking 'Pin 2 (Red LED)'")

    do_action(pin2, "Toggle")
    wait_for(lambda: not checked(pin2), "'Pin 2 (Red LED)' to be unchecked")
    expect_value(panel, "0", "unchecking 'Pin 2 (Red LED)'")

    exit_button = one([o for o in objects
                       if o.name == "Exit" and o.getRole() == pyatspi.ROLE_PUSH_BUTTON],
                      "push button named 'Exit'")
    do_action(exit_button, "Press")
    print("pressed 'Exit'")


if __name__ == "__main__":
    main()
