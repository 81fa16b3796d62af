#!/usr/bin/python3
"""Usage: extents.py X Y

Reads where the running Project2 says its controls are, through the AT-SPI
accessibility bus, as a screen magnifier or a mouse review does. X and Y are
the window's client origin on the screen in device pixels (as xwininfo gives
it). Prints one line per control:

    NAME  SCREEN-X SCREEN-Y W H  WINDOW-X WINDOW-Y  HIT

with the screen extents taken relative to X, Y; the window extents as AT-SPI
gives them; and HIT "hit" when the object at the centre of the screen
extents is the control itself. The value panel is read after Pin 2 is
toggled, with the extents of its first character. Exits non-zero when a
control is missing."""

import sys

import pyatspi

from atspi_program import application, descendants, fail, wait_for

CONTROLS = [
    "Pin 2 (Red LED)", "Pin 5 (Green LED)", "Pin 9 (Orange LED)",
    "Check this box to enable the hardware", "Exit",
]
# A label, found by the start of its text.
LABEL = "Exit by resetting"


def deepest_at(node, x, y):
    """What a mouse review finds at a screen point: the object at the point,
    asked of each object in turn from the frame down."""
    found = None
    while True:
        child = node.queryComponent().getAccessibleAtPoint(x, y, pyatspi.DESKTOP_COORDS)
        if child is None or child == node:
            return found
        found = node = child


def line(name, screen, window, hit):
    return "%s  %d %d %d %d  %d %d  %s" % (name, *screen, *window, "hit" if hit else "miss")


def main():
    origin_x, origin_y = int(sys.argv[1]), int(sys.argv[2])
    app = wait_for(application, "Project2 on the accessibility bus")
    frame = wait_for(lambda: next((c for c in app if c is not None), None), "its window")
    objects = list(descendants(app))

    def named(name, role=None):
        matches = [o for o in objects if o.name == name and (role is None or o.getRole() == role)]
        if len(matches) != 1:
            fail("expected one object named %r, found %d" % (name, len(matches)))
        return matches[0]

    def report(name, node):
        component = node.queryComponent()
        x, y, w, h = component.getExtents(pyatspi.DESKTOP_COORDS)
        wx, wy, _, _ = component.getExtents(pyatspi.WINDOW_COORDS)
        hit = deepest_at(frame, x + w // 2, y + h // 2)
        print(line(name, (x - origin_x, y - origin_y, w, h), (wx, wy), hit == node))

    for name in CONTROLS:
        report(name, named(name))
    labels = [o for o in objects if o.name.startswith(LABEL) and o.getRole() == pyatspi.ROLE_LABEL]
    if len(labels) != 1:
        fail("expected one label starting %r, found %d" % (LABEL, len(labels)))
    report("label over Exit", labels[0])

    pin2 = named(CONTROLS[0])
    action = pin2.queryAction()
    action.doAction([action.getName(i) for i in range(action.nActions)].index("Toggle"))
    panel = wait_for(lambda: next((o for o in objects if o.name == "Value 1"), None),
                     "the value panel to read 1")
    report("value panel", panel)
    text = panel.queryText()
    x, y, w, h = text.getCharacterExtents(0, pyatspi.DESKTOP_COORDS)
    wx, wy, _, _ = text.getCharacterExtents(0, pyatspi.WINDOW_COORDS)
    hit = deepest_at(frame, x + w // 2, y + h // 2)
    print(line("value panel's digit", (x - origin_x, y - origin_y, w, h), (wx, wy), hit == panel))


if __name__ == "__main__":
    main()
