#!/usr/bin/python3
"""Counts where a notification's picture is drawn on the screen.

Usage: find-picture.py MONITOR SCREEN
  MONITOR  dbus-monitor's log of Notify calls; the "image-data" hint of the first
           call is the picture, as (iiibiiay) with 8-bit RGBA samples.
  SCREEN   an XWD capture of the root window (xwd -root), 24 or 32 bits a pixel.
Prints the number of places where every opaque pixel of the picture is on the
screen with its exact colour (a server that scales the picture draws it nowhere).
"""
import re
import struct
import sys


def picture(log):
    call = log.split("member=Notify", 1)[1].split("member=Notify", 1)[0]
    hint = call.split('string "image-data"', 1)[1]
    numbers = re.match(r"\s*variant\s+struct\s*{\s*int32 (\d+)\s+int32 (\d+)\s+int32 (\d+)\s+"
                       r"boolean true\s+int32 8\s+int32 4\s+array of bytes \[([0-9a-f\s]*)\]",
                       hint)
    if not numbers:
        sys.exit("find-picture: the first call has no RGBA image-data hint")
    width, height, stride = (int(n) for n in numbers.group(1, 2, 3))
    data = bytes.fromhex(numbers.group(4))
    if len(data) != stride * height or stride < width * 4:
        sys.exit(f"find-picture: {len(data)} bytes for {width}x{height}, {stride} a row")
    return width, height, [[data[y * stride + x * 4:y * stride + x * 4 + 4] for x in range(width)]
                           for y in range(height)]


def screen(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = struct.unpack(">25I", data[:100])
    header_size, byte_order, bits_per_pixel, bytes_per_line = (
        fields[0], fields[7], fields[11], fields[12])
    masks, colours = fields[14:17], fields[19]
    if bits_per_pixel not in (24, 32) or masks != (0xff0000, 0xff00, 0xff):
        sys.exit(f"find-picture: {bits_per_pixel} bits a pixel, masks {masks}: not handled")
    return data[header_size + colours * 12:], bytes_per_line, bits_per_pixel // 8, byte_order == 0


def main():
    with open(sys.argv[1]) as f:
        width, height, rows = picture(f.read())
    pixels, bytes_per_line, size, least_first = screen(sys.argv[2])

    # A pixel on the screen is B G R, then a pad byte at 32 bits, in memory
    # (least significant byte first), or R G B after the pad byte.
    def on_screen(rgba):
        r, g, b = rgba[0], rgba[1], rgba[2]
        return bytes((b, g, r)) if least_first else bytes((r, g, b))

    def pixel_pattern(rgba):
        colour = re.escape(on_screen(rgba))
        pad = b"." * (size - 3)
        return colour + pad if least_first else pad + colour

    # The row with the longest run of opaque pixels finds the candidates.
    def opaque_run(row):
        best, start = (0, 0), None
        for x, rgba in enumerate(row + [b"\0\0\0\0"]):
            if rgba[3] == 255 and start is None:
                start = x
            elif rgba[3] != 255 and start is not None:
                best = max(best, (x - start, start))
                start = None
        return best

    key_y = max(range(height), key=lambda y: opaque_run(rows[y]))
    length, key_x = opaque_run(rows[key_y])
    if length == 0:
        sys.exit("find-picture: the picture has no opaque pixel")
    pattern = b"(?=" + b"".join(pixel_pattern(rgba)
                                for rgba in rows[key_y][key_x:key_x + length]) + b")"

    found = 0
    for match in re.finditer(pattern, pixels, re.DOTALL):
        line, column = divmod(match.start(), bytes_per_line)
        if column % size:
            continue
        left, top = column // size - key_x, line - key_y
        if left < 0 or top < 0 or (left + width) * size > bytes_per_line:
            continue

        def drawn(x, y):
            at = (top + y) * bytes_per_line + (left + x) * size
            pixel = pixels[at:at + size]
            return (pixel[:3] if least_first else pixel[-3:]) == on_screen(rows[y][x])

        if all(drawn(x, y) for y in range(height) for x in range(width) if rows[y][x][3] == 255):
            found += 1
    print(found)


main()
