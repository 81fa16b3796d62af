#!/usr/bin/python3
"""Usage: exit-client.py LOG

What an assistive technology may do around Exit, over the AT-SPI bus: ticks
the enable box and Pin 2 (and waits for the port's "write 1" in LOG), presses
Exit, then, while the window still stays for the screen reader, toggles
Pin 3 and presses Exit again. Each step is marked in LOG ("client: ...")
after it was made. Prints the wall-clock time (seconds since the epoch) at
which the first Exit was asked for. Fails when a step cannot be made, or when
Pin 3's toggle was not handled by the window (its box not checked after)."""

import os
import sys
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop"))
from atspi_program import application, descendants, fail, wait_for  # noqa: E402


def act(node, names, what):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() in names:
            if not action.doAction(i):
                fail("the window refused to " + what)
            return
    fail("no action to " + what)


def main():
    log = sys.argv[1]
    app = wait_for(application, "Project2 on the accessibility bus")
    objects = wait_for(lambda: [o for o in descendants(app)] or None, "its objects")

    def named(name):
        matches = [o for o in objects if o.name == name]
        if len(matches) != 1:
            fail("expected one object named %r, found %d" % (name, len(matches)))
        return matches[0]

    def mark(text):
        with open(log, "a") as out:
            out.write("client: " + text + "\n")

    def written(line):
        with open(log) as source:
            return line in source.read().splitlines()

    enable = named("Check this box to enable the hardware")
    pin2 = named("Pin 2 (Red LED)")
    pin3 = named("Pin 3 (Yellow LED)")
    exit_button = named("Exit")

    act(enable, ("toggle", "press"), "tick the enable box")
    act(pin2, ("toggle", "press"), "tick Pin 2")
    wait_for(lambda: written("write 1"), "the port's write of Pin 2")

    pressed = time.time()
    act(exit_button, ("press",), "press Exit")
    mark("Exit pressed")
    print("%.6f" % pressed, flush=True)
    time.sleep(0.3)
    act(pin3, ("toggle", "press"), "toggle Pin 3 after Exit")
    if not pin3.getState().contains(pyatspi.STATE_CHECKED):
        fail("Pin 3's toggle after Exit was not handled: the window did not stay")
    mark("Pin 3 toggled")
    act(exit_button, ("press",), "press Exit again")
    mark("Exit pressed again")


if __name__ == "__main__":
    main()
