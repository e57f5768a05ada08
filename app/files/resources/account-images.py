#!/usr/bin/env python3
"""Writes the account screens' images into the folder given: the corner badges of the file rows
(edits, read-only, a failed synchronisation, starred), the toolbar's sync button, the filter rows'
icons, the star button's two states and the account logos. Plain shapes, drawn here."""
import math
import os
import struct
import sys
import zlib


def png(path, size, pixel):
    rows = b""
    for y in range(size):
        row = b"\x00"
        for x in range(size):
            row += bytes(pixel(x + 0.5, y + 0.5))
        rows += row
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        out.write(chunk(b"IEND", b""))


def disc(colour, mark=None, size=14):
    """A filled disc with a white mark: None, '!' or '-'."""
    c = size / 2
    def pixel(x, y):
        d = math.hypot(x - c, y - c)
        if d > c - 0.5:
            return (0, 0, 0, 0)
        if d > c - 1.5:
            return (255, 255, 255, 255)
        if mark == "!" and abs(x - c) < 1.2 and (c - 4 < y < c + 1.5 or c + 2.5 < y < c + 4):
            return (255, 255, 255, 255)
        if mark == "-" and abs(y - c) < 1.2 and abs(x - c) < 3.5:
            return (255, 255, 255, 255)
        return colour + (255,)
    return pixel


def star(colour, size, outline=False):
    c = size / 2
    points = []
    for i in range(10):
        r = (c - 1) if i % 2 == 0 else (c - 1) * 0.45
        a = -math.pi / 2 + i * math.pi / 5
        points.append((c + r * math.cos(a), c + r * math.sin(a)))
    def inside(x, y):
        hit = False
        for i in range(10):
            (x1, y1), (x2, y2) = points[i], points[(i + 1) % 10]
            if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
                hit = not hit
        return hit
    def pixel(x, y):
        if not inside(x, y):
            return (0, 0, 0, 0)
        if outline and inside(c + (x - c) * 1.35, c + (y - c) * 1.35):
            return (0, 0, 0, 0)
        return colour + (255,)
    return pixel


def tile(colour, size=32):
    """A rounded square: the logos."""
    def pixel(x, y):
        r = 6
        cx = min(max(x, r), size - r)
        cy = min(max(y, r), size - r)
        if math.hypot(x - cx, y - cy) > r:
            return (0, 0, 0, 0)
        return colour + (255,)
    return pixel


def arrows(size=24):
    """Two arrows round a circle: the sync button."""
    c = size / 2
    def pixel(x, y):
        d = math.hypot(x - c, y - c)
        a = math.atan2(y - c, x - c)
        gap = (abs(a - 0.3) < 0.45) or (abs(a + math.pi - 0.3) < 0.45)
        if abs(d - (c - 4)) < 1.4 and not gap:
            return (60, 60, 60, 255)
        return (0, 0, 0, 0)
    return pixel


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    images = {
        "hasEdits.png": (14, disc((240, 140, 20))),
        "readOnly.png": (14, disc((110, 110, 120), "-")),
        "syncProblem.png": (14, disc((210, 40, 40), "!")),
        "starred.png": (14, star((245, 190, 20), 14)),
        "starredIcon.png": (24, star((245, 190, 20), 24)),
        "unStarredIcon.png": (24, star((150, 150, 150), 24, outline=True)),
        "editedFiles.png": (24, disc((240, 140, 20), None, 24)),
        "problemFiles.png": (24, disc((210, 40, 40), "!", 24)),
        "sync.png": (24, arrows()),
        "google_docs_logo.png": (32, tile((66, 133, 244))),
        "box_net_logo.png": (32, tile((0, 97, 213))),
        "dropbox_logo.png": (32, tile((0, 126, 229))),
        "idisk_logo.png": (32, tile((140, 140, 150))),
        "public_idisk_logo.png": (32, tile((90, 170, 90))),
        "sugarsync_logo.png": (32, tile((90, 180, 60))),
    }
    for name, (size, pixel) in images.items():
        png(os.path.join(folder, name), size, pixel)


main()
