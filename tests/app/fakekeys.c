// Presses keys in a kwin Wayland session through KDE's fake-input protocol
// (kwin's test and remote-input path; kwin offers no virtual keyboard).
//
//   fakekeys KEYCODE...
//       presses and releases each Linux key code (evdev, e.g. 15 Tab,
//       57 Space, 18 E) in turn on $WAYLAND_DISPLAY
#include "fake-input-client-protocol.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <wayland-client.h>

// Sends key events through the one fake-input object that the compositor announces in its
// registry. global() runs during main's first roundtrip and leaves that object here, so a null
// pointer afterwards means that no usable version was announced. Arguments are parsed one by one
// as they are sent, so keys ahead of a bad argument have already been pressed. Exit code 2 stands
// for bad arguments, 1 for a compositor that cannot be used.
static struct org_kde_kwin_fake_input *fakeInput;

static void global(void *data, struct wl_registry *registry, uint32_t name,
                   const char *interface, uint32_t version)
{
    (void)data;
    // The keyboard request exists from version 4 of the protocol, and a newer compositor is still
    // bound at 4.
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fakeInput = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}

static void globalRemove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registryListener = {global, globalRemove};

static void pause(long milliseconds)
{
    // tv_nsec must stay below one second: 50 ms becomes 0 s and 50000000 ns.
    const struct timespec time = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    nanosleep(&time, NULL);
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: fakekeys KEYCODE...\n");
        return 2;
    }
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "fakekeys: no Wayland display\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, NULL);
    if (wl_display_roundtrip(display) < 0 || !fakeInput) {
        fprintf(stderr, "fakekeys: the compositor offers no fake input (version 4)\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fakeInput, "fakekeys", "tests");
    for (int i = 1; i < argc; ++i) {
        char *end;
        const long code = strtol(argv[i], &end, 10);
        // "15x" fails on the leftover "x", and an empty argument parses as 0 and fails the range
        // test.
        if (*end || code <= 0 || code > 0x2ff) {
            fprintf(stderr, "fakekeys: not a key code: %s\n", argv[i]);
            return 2;
        }
        org_kde_kwin_fake_input_keyboard_key(fakeInput, (uint32_t)code, WL_KEYBOARD_KEY_STATE_PRESSED);
        // The roundtrip flushes the press and waits for the compositor, so the 50 ms count from
        // its arrival.
        wl_display_roundtrip(display);
        pause(50);
        org_kde_kwin_fake_input_keyboard_key(fakeInput, (uint32_t)code, WL_KEYBOARD_KEY_STATE_RELEASED);
        if (wl_display_roundtrip(display) < 0) {
            fprintf(stderr, "fakekeys: the compositor dropped the connection\n");
            return 1;
        }
        pause(100);
    }
    org_kde_kwin_fake_input_destroy(fakeInput);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
