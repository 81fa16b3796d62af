#!/usr/bin/python3
"""Asks the running Project2's value panel every text query AT-SPI has,
over the accessibility bus, with offsets before, at and past the end, -1,
INT_MIN and INT_MAX and every boundary type, each with a deadline of one
second; calls whose arguments are not the method's, which are refused;
and what lies at points far outside the window; then presses Exit,
which the window, still answering, carries out. Prints one line per query;
exits non-zero when a query does not return in time or returns what AT-SPI
does not specify for it.

A text of one to three digits is one word, one sentence, one line and one
paragraph. At a valid offset (0 to the end; -1 stands for the end) a
character query gives the character there, or an empty text at the end; any
other boundary the whole text. An offset outside the text gives an empty
text at -1, -1. Range extents are the union of the characters' extents in
the range clamped to the text; an empty range is -1, -1, 0, 0."""

import sys

import pyatspi
from gi.repository import Gio, GLib

from atspi_program import application, descendants, do_action, fail, wait_for

DEADLINE_MS = 1000
INT_MIN, INT_MAX = -2**31, 2**31 - 1
TEXT = "org.a11y.atspi.Text"
COMPONENT = "org.a11y.atspi.Component"
SCREEN, WINDOW = 0, 1

# AT-SPI's boundary types (GetTextAtOffset and its kin) and granularities
# (GetStringAtOffset).
CHAR, WORD_START, WORD_END, SENTENCE_START, SENTENCE_END, LINE_START, LINE_END = range(7)
G_CHAR, G_WORD, G_SENTENCE, G_LINE, G_PARAGRAPH = range(5)
SEGMENTS = {"word start": WORD_START, "word end": WORD_END, "sentence start": SENTENCE_START,
            "sentence end": SENTENCE_END, "line start": LINE_START, "line end": LINE_END}
GRANULES = {"word": G_WORD, "sentence": G_SENTENCE, "line": G_LINE, "paragraph": G_PARAGRAPH}

failures = 0


def accessibility_bus():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE,
                                DEADLINE_MS, None).unpack()[0]
    return Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)


class Remote:
    """One object of the program, called with the deadline."""

    def __init__(self, bus, node):
        self.bus, self.name, self.path = bus, node.app.bus_name, node.path

    def call(self, interface, method, signature, args, reply=None):
        parameters = GLib.Variant(signature, args) if signature else None
        answer = self.bus.call_sync(self.name, self.path, interface, method, parameters,
                                    GLib.VariantType(reply) if reply else None,
                                    Gio.DBusCallFlags.NO_AUTO_START, DEADLINE_MS, None)
        return answer.unpack()


# What Qt's bridge answers for a method it does not implement (Qt 6.4: the
# object's path is unknown).
NOT_OFFERED = ("org.freedesktop.DBus.Error.UnknownMethod",
               "org.freedesktop.DBus.Error.UnknownObject")


def check(what, call, expected, optional=False):
    """Runs call and compares its values with expected; optional: a method
    this Qt line does not offer may be missing."""
    global failures
    try:
        got = call()
    except GLib.Error as error:
        if optional and Gio.DBusError.get_remote_error(error) in NOT_OFFERED:
            print("ok: %s: not offered" % what)
            return
        if error.matches(Gio.io_error_quark(), Gio.IOErrorEnum.TIMED_OUT):
            # The window's thread is held: every later query would wait too.
            fail("%s: no answer within %d ms" % (what, DEADLINE_MS))
        failures += 1
        print("FAIL: %s: %s" % (what, error.message))
        return
    if got != expected:
        failures += 1
        print("FAIL: %s: got %r, wanted %r" % (what, got, expected))
        return
    print("ok: %s: %r" % (what, got))


def check_refused(what, call):
    """Runs call, which the program must refuse as invalid arguments."""
    global failures
    try:
        got = call()
    except GLib.Error as error:
        if error.matches(Gio.io_error_quark(), Gio.IOErrorEnum.TIMED_OUT):
            fail("%s: no answer within %d ms" % (what, DEADLINE_MS))
        if Gio.DBusError.get_remote_error(error) == "org.freedesktop.DBus.Error.InvalidArgs":
            print("ok: %s: refused" % what)
            return
        failures += 1
        print("FAIL: %s: %s" % (what, error.message))
        return
    failures += 1
    print("FAIL: %s: answered %r, not refused" % (what, got))


def union(boxes):
    boxes = [b for b in boxes if b[2] > 0 and b[3] > 0]
    left = min(b[0] for b in boxes)
    top = min(b[1] for b in boxes)
    right = max(b[0] + b[2] for b in boxes)
    bottom = max(b[1] + b[3] for b in boxes)
    return (left, top, right - left, bottom - top)


def text_rows(text):
    """(what, method, signature, arguments, reply type, expected, optional)."""
    n = len(text)
    outside = {"past the end": n + 1, "-2": -2, "INT_MIN": INT_MIN, "INT_MAX": INT_MAX}
    none = ("", -1, -1)
    rows = []

    def at(offset, boundary, expected, label):
        rows.append(("GetTextAtOffset %s at %s" % (label, offset), "GetTextAtOffset", "(iu)",
                     (offset, boundary), "(sii)", expected, False))

    for offset in range(n):
        at(offset, CHAR, (text[offset], offset, offset + 1), "char")
    at(n, CHAR, ("", n, n), "char")
    at(-1, CHAR, ("", n, n), "char")
    for name, boundary in SEGMENTS.items():
        for offset in (0, n, -1):
            at(offset, boundary, (text, 0, n), name)
    for name, offset in outside.items():
        for label, boundary in [("char", CHAR)] + list(SEGMENTS.items()):
            at(offset, boundary, none, label)

    def before_after(method, offset, boundary, expected, label):
        rows.append(("%s %s at %s" % (method, label, offset), method, "(iu)", (offset, boundary),
                     "(sii)", expected, False))

    before_after("GetTextBeforeOffset", n, CHAR, (text[n - 1], n - 1, n), "char")
    before_after("GetTextBeforeOffset", 0, CHAR, ("", 0, 0), "char")
    before_after("GetTextBeforeOffset", n, WORD_START, ("", 0, 0), "word start")
    before_after("GetTextAfterOffset", 0, CHAR,
                 (text[1], 1, 2) if n > 1 else ("", n, n), "char")
    before_after("GetTextAfterOffset", n - 1, CHAR, ("", n, n), "char")
    before_after("GetTextAfterOffset", 0, SENTENCE_END, ("", n, n), "sentence end")
    for name, offset in outside.items():
        for method in ("GetTextBeforeOffset", "GetTextAfterOffset"):
            for label, boundary in (("char", CHAR), ("word start", WORD_START),
                                    ("line end", LINE_END)):
                before_after(method, offset, boundary, none, label)

    # GetStringAtOffset came with later Qt lines.
    for offset in (0, n, -1):
        for name, granule in GRANULES.items():
            rows.append(("GetStringAtOffset %s at %s" % (name, offset), "GetStringAtOffset",
                         "(iu)", (offset, granule), "(sii)", (text, 0, n), True))
    for name, offset in outside.items():
        rows.append(("GetStringAtOffset paragraph at %s" % name, "GetStringAtOffset", "(iu)",
                     (offset, G_PARAGRAPH), "(sii)", none, True))

    for offset, code in [(0, ord(text[0])), (n, 0), (-1, 0), (INT_MIN, 0), (INT_MAX, 0)]:
        rows.append(("GetCharacterAtOffset %s" % offset, "GetCharacterAtOffset", "(i)",
                     (offset,), "(i)", (code,), False))
    for start, end, expected in [(0, -1, text), (INT_MIN, INT_MAX, text), (n, n, ""),
                                 (INT_MAX, INT_MIN, ""), (n + 5, 2, "")]:
        rows.append(("GetText %s to %s" % (start, end), "GetText", "(ii)", (start, end), "(s)",
                     (expected,), False))
    for offset, run in [(0, (0, n)), (n, (0, n)), (INT_MAX, (-1, -1)), (INT_MIN, (-1, -1))]:
        rows.append(("GetAttributeRun %s" % offset, "GetAttributeRun", "(ib)", (offset, False),
                     "(a{ss}ii)", ({},) + run, False))
    return rows


def run_text_rows(panel, text):
    for what, method, signature, args, reply, expected, optional in text_rows(text):
        check("%r: %s" % (text, what),
              lambda: panel.call(TEXT, method, signature, args, reply), expected, optional)


def run_extents_rows(panel, text):
    n = len(text)

    def char_box(offset, coords):
        return panel.call(TEXT, "GetCharacterExtents", "(iu)", (offset, coords), "(iiii)")

    for coords, coords_name in ((SCREEN, "screen"), (WINDOW, "window")):
        boxes = [char_box(offset, coords) for offset in range(n)]
        whole = union(boxes)
        rows = [((0, -1), whole), ((0, n), whole), ((INT_MIN, INT_MAX), whole),
                ((-1000, 10**8), whole), ((0, 1), union(boxes[:1])),
                ((n - 1, INT_MAX), union(boxes[n - 1:])), ((n, n), (-1, -1, 0, 0)),
                ((INT_MAX, INT_MIN), (-1, -1, 0, 0)), ((n, INT_MAX), (-1, -1, 0, 0))]
        for (start, end), expected in rows:
            check("%r: GetRangeExtents %s to %s (%s)" % (text, start, end, coords_name),
                  lambda: panel.call(TEXT, "GetRangeExtents", "(iiu)", (start, end, coords),
                                     "(iiii)"), expected)
    for offset in (n, -1, INT_MIN, INT_MAX):
        check("%r: GetCharacterExtents %s has no size" % (text, offset),
              lambda: char_box(offset, SCREEN)[2:], (0, 0))
    for x, y in ((INT_MIN, INT_MIN), (INT_MAX, INT_MAX), (INT_MIN, INT_MAX)):
        check("%r: GetOffsetAtPoint %s, %s" % (text, x, y),
              lambda: panel.call(TEXT, "GetOffsetAtPoint", "(iiu)", (x, y, SCREEN), "(i)"),
              (-1,))


def run_malformed_rows(panel, window):
    """Calls whose arguments are not the method's: Qt's bridge reads the
    arguments it expects without looking (GetText with none ended the
    program)."""
    rows = [(panel, TEXT, "GetText", None, None), (panel, TEXT, "GetTextAtOffset", "(i)", (0,)),
            (panel, TEXT, "GetRangeExtents", "(uuu)", (0, 2**32 - 1, 0)),
            (panel, TEXT, "GetRangeExtents", "(xxu)", (INT_MIN, INT_MAX, 0)),
            (panel, TEXT, "GetCharacterExtents", "(s)", ("0",)),
            (panel, "org.freedesktop.DBus.Properties", "Get", "(s)", (TEXT,)),
            (panel, "org.freedesktop.DBus.Properties", "GetAll", None, None),
            (window, COMPONENT, "GetAccessibleAtPoint", None, None),
            (window, "org.a11y.atspi.Accessible", "GetChildAtIndex", "(s)", ("0",))]
    for remote, interface, method, signature, args in rows:
        check_refused("%s.%s with %s" % (interface.split(".")[-1], method, signature or "()"),
                      lambda: remote.call(interface, method, signature, args))


def main():
    app = wait_for(application, "Project2 on the accessibility bus")
    frame = wait_for(lambda: next((c for c in app if c is not None), None), "its window")
    objects = list(descendants(app))
    bus = accessibility_bus()

    window = Remote(bus, frame)
    for x, y in ((INT_MIN, INT_MIN), (INT_MAX, INT_MAX), (INT_MAX, INT_MIN)):
        check("the window: GetAccessibleAtPoint %s, %s" % (x, y),
              lambda: window.call(COMPONENT, "GetAccessibleAtPoint", "(iiu)", (x, y, SCREEN),
                                  "((so))")[0][1], "/org/a11y/atspi/null")

    for pin, shown in (("Pin 2 (Red LED)", "1"), ("Pin 9 (Orange LED)", "129")):
        do_action(next(o for o in objects if o.name == pin), "Toggle")
        node = wait_for(lambda: next((o for o in objects if o.name == "Value " + shown), None),
                        "the value panel to read " + shown)
        panel = Remote(bus, node)
        run_text_rows(panel, shown)
        run_extents_rows(panel, shown)
        run_malformed_rows(panel, window)

    if failures:
        fail("%d quer%s failed" % (failures, "y" if failures == 1 else "ies"))
    print("all queries answered in time")
    do_action(next(o for o in objects
                   if o.name == "Exit" and o.getRole() == pyatspi.ROLE_PUSH_BUTTON), "Press")
    print("pressed 'Exit'")


if __name__ == "__main__":
    main()
