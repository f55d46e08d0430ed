#!/usr/bin/env python3
"""Draws the hardware device's icon, a key fob with a code display, as a 32x32 RGBA PNG.

draw-icon.py OUTPUT writes the PNG; the build runs it so the plug-in's resource is made here.
"""

import struct
import sys
import zlib

SIZE = 32
BODY = (0x2e, 0x3b, 0x4e, 0xff)
EDGE = (0x17, 0x1f, 0x2a, 0xff)
SCREEN = (0x9f, 0xd8, 0x8a, 0xff)
DIGIT = (0x1c, 0x3a, 0x14, 0xff)
RING = (0xb8, 0xbe, 0xc7, 0xff)
CLEAR = (0, 0, 0, 0)


def inside_rounded(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def pixel(x, y):
    # The key ring at the top left.
    d2 = (x - 7) ** 2 + (y - 7) ** 2
    if 9 <= d2 <= 20:
        return RING
    if inside_rounded(x, y, 4, 9, 29, 27, 5):
        if not inside_rounded(x, y, 5, 10, 28, 26, 4):
            return EDGE
        if 8 <= x <= 25 and 14 <= y <= 21:
            # Three digit bars on the display.
            if 16 <= y <= 19 and (10 <= x <= 12 or 15 <= x <= 17 or 20 <= x <= 22):
                return DIGIT
            return SCREEN
        return BODY
    return CLEAR


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png():
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(SIZE)) for y in range(SIZE))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(png())
