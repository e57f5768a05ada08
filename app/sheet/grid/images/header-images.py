#!/usr/bin/python3
"""Draws the backgrounds of selected row and column headers (PNG, no outside library)."""
import os
import struct
import zlib


def png(path, width, height, pixel):
    rows = b"".join(
        b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        f.write(chunk(b"IEND", b""))


def blend(t):
    # From a light to a deeper selection blue, opaque.
    top, bottom = (196, 216, 243), (142, 176, 226)
    return [round(a + (b - a) * t) for a, b in zip(top, bottom)] + [255]


here = os.path.dirname(os.path.abspath(__file__))
# Column headers: shaded from top to bottom across the strip's 25 points.
png(os.path.join(here, "colHeaderBackSelected.png"), 8, 25, lambda x, y: blend(y / 24))
# Row headers: shaded from left to right across the strip's 35 points.
png(os.path.join(here, "rowHeaderBackSelected.png"), 35, 8, lambda x, y: blend(x / 34))
