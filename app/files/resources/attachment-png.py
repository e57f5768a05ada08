#!/usr/bin/env python3
"""Writes attachment.png: a 32x32 envelope with a paper clip across its corner."""
import math
import struct
import sys
import zlib

SIZE = 32


def coverage(x, y):
    """The pixel's colour (r, g, b, a) at the pixel centre x + 0.5, y + 0.5."""
    px, py = x + 0.5, y + 0.5
    colour = (0, 0, 0, 0)
    # Envelope: a light body with a dark outline and the flap's two diagonals.
    left, top, right, bottom = 3, 9, 29, 27
    if left <= px <= right and top <= py <= bottom:
        colour = (236, 240, 245, 255)
        edge = min(px - left, right - px, py - top, bottom - py)
        flap_l = abs((py - top) - (px - left) * (bottom - top - 6) / ((right - left) / 2))
        flap_r = abs((py - top) - (right - px) * (bottom - top - 6) / ((right - left) / 2))
        if edge < 1.2 or (py < bottom - 5 and min(flap_l, flap_r) < 1.0):
            colour = (70, 84, 104, 255)
    # Paper clip: two nested rounded loops of a wire, standing over the top right corner.
    for (cx, cy, half, radius) in ((22, 8, 5, 3.2), (22, 9, 3, 1.8)):
        top_c, bottom_c = cy - half, cy + half
        ny = min(max(py, top_c), bottom_c)
        d = abs(math.hypot(px - cx, py - ny) - radius)
        if d < 0.8:
            colour = (150, 160, 172, 255)
    return colour


def main(out):
    rows = b""
    for y in range(SIZE):
        row = b"\x00"
        for x in range(SIZE):
            row += bytes(coverage(x, y))
        rows += row

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9))
    png += chunk(b"IEND", b"")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "attachment.png")
