#!/usr/bin/python3
"""Answers questions about rectangles of the screen that Xvfb keeps in an XWD file (-fbdir).

One question a line on standard input, one answer a line on standard output:
  now    FILE X Y W H      the digest of the rectangle's pixels
  want   FILE X Y W H D    once the digest is D
  change FILE X Y W H D    once it differs from D and then holds still
  still  FILE X Y W H      once it holds still
The answer is "ok DIGEST", or "late DIGEST" (the last digest seen) when the wait ran
out. A server, because starting Python costs more here than a whole wait.
Xvfb draws the pointer into its frame buffer unless it runs with -nocursor.
"""
import hashlib
import mmap
import struct
import sys
import time

POLL = 0.01
TIMEOUT = 3.0  # a repaint after a click or key takes well under 0.1 s; the rest is for busy machines
SETTLE = 0.15  # how long pixels must hold still to count as a state


def digest(path, x, y, w, h):
    with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as data:
        fields = struct.unpack(">25I", data[:100])
        header_size, bits_per_pixel, bytes_per_line, colours = (
            fields[0], fields[11], fields[12], fields[19])
        width, height = fields[4], fields[5]
        if bits_per_pixel != 32 or x < 0 or y < 0 or x + w > width or y + h > height:
            raise ValueError(f"rectangle {x},{y} {w}x{h} is outside the {width}x{height} "
                             f"screen, or the screen is not 32 bits per pixel")
        start = header_size + colours * 12
        md5 = hashlib.md5()
        for row in range(y, y + h):
            line = start + row * bytes_per_line
            md5.update(data[line + x * 4:line + (x + w) * 4])
        return md5.hexdigest()


def wait(rectangle, done):
    """Polls until done(digest, seconds unchanged) holds or TIMEOUT runs out."""
    current = digest(*rectangle)
    deadline = time.monotonic() + TIMEOUT
    since = time.monotonic()
    while not done(current, time.monotonic() - since):
        if time.monotonic() >= deadline:
            return "late", current
        time.sleep(POLL)
        latest = digest(*rectangle)
        if latest != current:
            current, since = latest, time.monotonic()
    return "ok", current


def answer(words):
    verb, path = words[0], words[1]
    rectangle = (path, *map(int, words[2:6]))
    if verb == "now":
        return "ok", digest(*rectangle)
    if verb == "want":
        return wait(rectangle, lambda d, held: d == words[6])
    if verb == "change":
        return wait(rectangle, lambda d, held: d != words[6] and held >= SETTLE)
    if verb == "still":
        return wait(rectangle, lambda d, held: held >= SETTLE)
    raise ValueError(f"unknown question {verb}")


def main():
    for line in sys.stdin:
        try:
            status, result = answer(line.split())
        except (ValueError, IndexError, OSError) as error:
            status, result = "error", str(error).replace("\n", " ")
        print(status, result, flush=True)


if __name__ == "__main__":
    main()
