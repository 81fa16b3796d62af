#!/usr/bin/python3
"""Saves kwin's active screen as a PNG, in device pixels, through kwin's
ScreenShot2 D-Bus interface (kwin started with
KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1).

Usage: kwin-screenshot.py OUT.png
"""
import os
import struct
import sys
import zlib

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

# The most a 4-bytes-per-pixel capture of a screen up to 8192 x 8192 takes.
LARGEST = 8192 * 8192 * 4


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    read_end, write_end = os.pipe()
    fds = Gio.UnixFDList.new()
    fds.append(write_end)
    os.close(write_end)
    options = {"native-resolution": GLib.Variant("b", True)}
    reply, _ = bus.call_with_unix_fd_list_sync(
        "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
        "CaptureActiveScreen", GLib.Variant("(a{sv}h)", (options, 0)), None,
        Gio.DBusCallFlags.NONE, 10000, fds, None)
    del fds
    meta = reply.unpack()[0]
    width, height, stride = meta["width"], meta["height"], meta["stride"]
    if not (0 < width <= 8192 and 0 < height <= 8192 and width * 4 <= stride <= 4 * 8192):
        sys.exit(f"kwin-screenshot.py: a capture of {width} x {height}, stride {stride}")
    data = bytearray()
    with os.fdopen(read_end, "rb") as pipe:
        while len(data) < stride * height:
            part = pipe.read(min(1 << 20, LARGEST - len(data)))
            if not part:
                break
            data += part
    if len(data) < stride * height:
        sys.exit("kwin-screenshot.py: the capture ended early")
    # QImage's 32-bit formats: B, G, R, A in memory.
    rows = []
    for y in range(height):
        line = data[y * stride:y * stride + width * 4]
        rgb = bytearray(width * 3)
        rgb[0::3] = line[2::4]
        rgb[1::3] = line[1::4]
        rgb[2::3] = line[0::4]
        rows.append(bytes(rgb))
    with open(sys.argv[1], "wb") as out:
        out.write(png(width, height, rows))


if __name__ == "__main__":
    main()
