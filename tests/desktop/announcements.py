#!/usr/bin/python3
"""What a screen reader receives from the running Project2, as AT-SPI events
in order, heard by an event listener instead of a screen reader: the
program is driven through its actions (the enable box, pins 2 and 3, Exit)
with no parallel port on the machine, so that the first write is a fault, a
byte follows it, and Exit tells the same byte as the change before it.

For each message told it checks, by what the Qt line sends:
- every line: the box's new checked state comes before the message; the
  value panel's name ("Value" and the byte) and text change come with the
  change; the status bar's name is the message, and the fault after it until
  a write reaches the port;
- before Qt 6.8: one notification in the status bar is hidden and shown
  again for each message (object:state-changed:showing), named with the
  message by then, and no announcement event comes;
- from Qt 6.8: one object:announcement carrying the message, and no
  notification shows."""

import time

import pyatspi
from gi.repository import GLib

from atspi_program import application, descendants, do_action, fail, wait_for

NO_PORT = ("Pins not set: no parallel port found. "
           "The notification says what was found and what to do")
# Polled: the limit matters only on failure.
TELL_TIMEOUT = 10.0
# After a message, how long a second one would take to show up: the
# announcer's delay (100 ms from Qt 6.8) and more.
QUIET = 0.5

EVENTS = ["object:state-changed:showing", "object:property-change:accessible-name",
          "object:text-changed", "object:announcement",
          # Last: once its events arrive, the program has heard of every
          # listener registered before it.
          "object:state-changed:checked"]

heard = []


def listen(event):
    try:
        role = event.source.getRole()
        name = event.source.name
    except Exception:  # the program has ended
        role, name = None, None
    # A name change's new name is in the source's name once it is heard; a
    # text change's text and an announcement's message are the event's data.
    data = event.any_data if isinstance(event.any_data, str) else None
    if "accessible-name" in event.type:
        data = name
    heard.append((event.type, role, name, event.detail1, data))


def pump_until(probe, limit):
    context = GLib.MainContext.default()
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        while context.pending():
            context.iteration(False)
        if probe():
            return True
        time.sleep(0.01)
    return probe()


def kind(event):
    event_type, role = event[0], event[1]
    if event_type.startswith("object:announcement"):
        return "announcement"
    if role == pyatspi.ROLE_NOTIFICATION and event_type == "object:state-changed:showing":
        return "shown" if event[3] else "hidden"
    if role == pyatspi.ROLE_NOTIFICATION and "accessible-name" in event_type:
        return "notification name"
    if role == pyatspi.ROLE_STATUS_BAR and "accessible-name" in event_type:
        return "status name"
    if role == pyatspi.ROLE_CHECK_BOX and event_type == "object:state-changed:checked":
        return "checked"
    if role == pyatspi.ROLE_LABEL and "accessible-name" in event_type:
        return "panel name"
    if role == pyatspi.ROLE_LABEL and event_type.startswith("object:text-changed:insert"):
        return "panel text"
    return None


class Steps:
    def __init__(self, announcement_event):
        self.announcement_event = announcement_event
        self.failures = 0
        self.notification_name = None
        self.status_name = None
        self.shown_before = False

    def expect(self, what, ok, detail):
        if ok:
            print("ok: %s" % what)
        else:
            self.failures += 1
            print("FAIL: %s: %s" % (what, detail))

    def told(self, events):
        kinds = [kind(e) for e in events]
        return kinds.count("announcement" if self.announcement_event else "shown")

    def step(self, what, act, message, status, byte, toggles):
        start = len(heard)
        act()
        if not pump_until(lambda: self.told(heard[start:]) >= 1, TELL_TIMEOUT):
            self.expect("%s: told" % what, False, "no message within %g s" % TELL_TIMEOUT)
            return
        pump_until(lambda: False, QUIET)
        events = heard[start:]
        kinds = [kind(e) for e in events]
        sequence = [(k, e[4]) for k, e in zip(kinds, events) if k]
        print("  %s: %s" % (what, sequence))

        told_at = [i for i, k in enumerate(kinds)
                   if k == ("announcement" if self.announcement_event else "shown")]
        self.expect("%s: told once" % what, len(told_at) == 1, "told %d times" % len(told_at))
        first = told_at[0]
        if toggles:
            checked = [i for i, k in enumerate(kinds) if k == "checked"]
            self.expect("%s: the box's new state before the message" % what,
                        bool(checked) and checked[0] < first, sequence)
        panel_names = [e[4] for k, e in zip(kinds, events) if k == "panel name"]
        self.expect("%s: the value panel named %r" % (what, "Value " + byte),
                    "Value " + byte in panel_names, panel_names)
        panel_texts = [e[4] for k, e in zip(kinds, events) if k == "panel text"]
        self.expect("%s: the value panel's text changed to %r" % (what, byte),
                    byte in panel_texts, panel_texts)

        for k, e in zip(kinds[:first + 1], events[:first + 1]):
            if k == "status name":
                self.status_name = e[4]
            elif k == "notification name":
                self.notification_name = e[4]
        self.expect("%s: the status bar reads the message and what is kept" % what,
                    self.status_name == status, self.status_name)
        if self.announcement_event:
            self.expect("%s: the announcement carries the message" % what,
                        events[first][4] == message, events[first][4])
            self.expect("%s: no notification" % what,
                        not {"shown", "hidden", "notification name"} & set(kinds), sequence)
        else:
            # It starts hidden: only a notification shown before is hidden.
            if self.shown_before:
                self.expect("%s: the notification hidden before it is shown again" % what,
                            "hidden" in kinds[:first], sequence)
            self.shown_before = True
            self.expect("%s: the notification named with the message when shown" % what,
                        self.notification_name == message, self.notification_name)
            self.expect("%s: no announcement event" % what, "announcement" not in kinds,
                        sequence)
        for k, e in zip(kinds[first + 1:], events[first + 1:]):
            if k == "status name":
                self.status_name = e[4]
            elif k == "notification name":
                self.notification_name = e[4]


def main():
    app = wait_for(application, "Project2 on the accessibility bus")
    version = tuple(int(p) for p in app.get_toolkit_version().split(".")[:2])
    announcement_event = version >= (6, 8)
    print("Qt %s: %s" % (app.get_toolkit_version(),
                         "announcement events" if announcement_event else "a notification"))
    objects = list(descendants(app))

    def named(name):
        return wait_for(lambda: next((o for o in objects if o.name == name), None), repr(name))

    def action(name, action_name):
        node = named(name)
        return lambda: do_action(node, action_name)

    for event_type in EVENTS:
        pyatspi.Registry.registerEventListener(listen, event_type)
    enable = "Check this box to enable the hardware"
    toggle_enable = action(enable, "Toggle")
    toggle_enable()
    if not pump_until(lambda: any(kind(e) == "checked" for e in heard), TELL_TIMEOUT):
        fail("no checked event from the enable box: the listener is not heard")

    steps = Steps(announcement_event)
    pin2, pin3 = action("Pin 2 (Red LED)", "Toggle"), action("Pin 3 (Yellow LED)", "Toggle")
    steps.step("a fault", pin2, "Value 1. " + NO_PORT, "Value 1. " + NO_PORT, "1", True)
    steps.step("a byte after the fault", pin3, "Value 3", "Value 3. " + NO_PORT, "3", True)
    steps.step("another byte", pin3, "Value 1", "Value 1. " + NO_PORT, "1", True)
    steps.step("the byte 0", pin2, "Value 0", "Value 0. " + NO_PORT, "0", True)
    toggle_enable()
    exit_press = action("Exit", "Press")
    steps.step("Exit: the same byte again", exit_press, "Value 0", "Value 0. " + NO_PORT, "0",
               False)
    if steps.failures:
        fail("%d check(s) of what a screen reader receives failed" % steps.failures)
    print("every message received as the Qt line sends it")


if __name__ == "__main__":
    main()
