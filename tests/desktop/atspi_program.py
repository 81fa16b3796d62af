"""What the AT-SPI scripts of tests/desktop share: finding the running
Project2 on the accessibility bus, walking its objects, and waiting for a
state with a bound."""

import sys
import time

import pyatspi

# Polled: the limit matters only on failure, and leaves room for a machine
# under full load.
TIMEOUT = 60.0


def fail(message):
    """A FAIL line on standard error, and the end of the script."""
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(probe, what):
    deadline = time.monotonic() + TIMEOUT
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            fail("timed out waiting for " + what)
        time.sleep(0.1)


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "Project2":
            return app
    return None


def descendants(node):
    for child in node:
        if child is not None:
            yield child
            yield from descendants(child)


def do_action(node, name):
    """Carries out node's action of that name (any case), as a screen
    reader's command does."""
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    matches = [i for i, n in enumerate(names) if n.lower() == name.lower()]
    if not matches:
        fail("%r offers no %s action, only %s" % (node.name, name, names))
    action.doAction(matches[0])
