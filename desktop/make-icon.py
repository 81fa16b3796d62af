#!/usr/bin/python3
"""Draws Project2.ico: four test LEDs above a 25-pin D-sub connector on a
circuit-board tile.

The file holds one icon image, 42 x 42 pixels at 24 bits per pixel, stored as
a bottom-up DIB with its 1-bit mask, the way classic Windows icon files are
(no PNG compression, so every icon reader accepts it). The tile fills the
square and the mask is clear: Qt 6.4 ignores the mask of 24-bit icon images,
so a transparent pixel would show black in the window icon. The tile may
keep transparent corners once Debian 12 (Qt 6.4) is no longer supported and a
masked icon is seen right on the later Qt lines.

Usage: make-icon.py OUTPUT.ico
"""

import struct
import sys

SIZE = 42
SUPERSAMPLE = 4


def rounded_polygon(points, radius):
    """A convex polygon (corners clockwise on screen) grown by radius, which
    rounds its corners."""
    edges = list(zip(points, points[1:] + points[:1]))

    def inside(x, y):
        inner = all((x1 - x0) * (y - y0) - (y1 - y0) * (x - x0) >= 0
                    for (x0, y0), (x1, y1) in edges)
        return inner or any(segment(x0, y0, x1, y1, radius)(x, y)
                            for (x0, y0), (x1, y1) in edges)
    return inside


def dsub(top, bottom, top_half_width, bottom_half_width, radius):
    """A D-sub outline centred on the tile: wider at the top."""
    c = SIZE / 2
    return rounded_polygon([(c - top_half_width + radius, top + radius),
                            (c + top_half_width - radius, top + radius),
                            (c + bottom_half_width - radius, bottom - radius),
                            (c - bottom_half_width + radius, bottom - radius)],
                           radius)


def rect(x0, y0, width, height):
    return lambda x, y: x0 <= x < x0 + width and y0 <= y < y0 + height


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def segment(x0, y0, x1, y1, half_width):
    def inside(x, y):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= half_width ** 2
    return inside


def scene():
    """Shapes from back to front: (test, colour)."""
    shapes = []
    shapes.append((rect(0, 0, SIZE, SIZE), (16, 70, 44)))
    shapes.append((rect(1, 1, SIZE - 2, SIZE - 2), (28, 110, 66)))

    leds = [(200, 30, 30), (240, 200, 20), (40, 90, 230), (40, 200, 60)]
    for i, colour in enumerate(leds):
        cx = 8.5 + i * 8.33
        # Copper traces from the LED legs down to the connector.
        for leg in (-1.6, 1.6):
            shapes.append((segment(cx + leg, 12, cx + leg, 25, 0.7), (214, 150, 70)))
        dark = tuple(c // 2 for c in colour)
        shapes.append((disc(cx, 10.5, 4.3), dark))
        shapes.append((disc(cx, 10.5, 3.4), colour))
        light = tuple(min(255, c + (255 - c) * 3 // 4) for c in colour)
        shapes.append((disc(cx - 1.2, 9.2, 1.3), light))

    shapes.append((dsub(23, 39, 18, 14, 2.5), (60, 60, 70)))
    shapes.append((dsub(24, 38, 17, 13.2, 2.0), (200, 200, 212)))
    shapes.append((dsub(26, 36, 14.8, 12, 1.5), (36, 36, 44)))
    # Contacts one pixel square on a two-pixel pitch, so that they stay
    # apart at this size: 13 in the upper row, 12 in the lower one.
    for i in range(13):
        shapes.append((rect(9 + 2 * i, 28, 1, 1), (250, 210, 90)))
    for i in range(12):
        shapes.append((rect(10 + 2 * i, 32, 1, 1), (250, 210, 90)))
    return shapes


def render():
    """Returns rows of (r, g, b) pixels, top to bottom."""
    shapes = scene()
    n = SUPERSAMPLE
    rows = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            total = [0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    x = px + (sx + 0.5) / n
                    y = py + (sy + 0.5) / n
                    colour = next(c for test, c in reversed(shapes) if test(x, y))
                    for k in range(3):
                        total[k] += colour[k]
            row.append(tuple(int(round(t / (n * n))) for t in total))
        rows.append(row)
    return rows


def ico_bytes(rows):
    xor_stride = (SIZE * 3 + 3) // 4 * 4
    and_stride = ((SIZE + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # DIB rows are stored bottom-up
        for r, g, b in row:
            xor += bytes((b, g, r))
        xor += bytes(xor_stride - SIZE * 3)
        mask += bytes(and_stride)  # every pixel opaque
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, 2 * SIZE, 1, 24, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    image = header + xor + mask
    icondir = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', SIZE, SIZE, 0, 0, 1, 24, len(image), 6 + 16)
    return icondir + entry + image


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    with open(sys.argv[1], 'wb') as f:
        f.write(ico_bytes(render()))


if __name__ == '__main__':
    main()
