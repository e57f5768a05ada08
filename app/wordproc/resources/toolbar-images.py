#!/usr/bin/env python3
"""Writes the word screen's toolbar images into the folder given: 24-point alpha glyphs (black
through their alpha, drawn engraved by the toolbar) for the group items, the popup items and
the bold/italic/underline and alignment segments. Plain strokes and shapes, drawn here."""
import math
import os
import struct
import sys
import zlib

SIZE = 24
SAMPLES = 4


def png(path, alpha):
    rows = b""
    for y in range(SIZE):
        row = b"\x00"
        for x in range(SIZE):
            row += bytes((0, 0, 0, alpha[y][x]))
        rows += row

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        out.write(chunk(b"IEND", b""))


def segment_distance(px, py, x1, y1, x2, y2):
    dx, dy = x2 - x1, y2 - y1
    length = dx * dx + dy * dy
    t = 0 if length == 0 else max(0, min(1, ((px - x1) * dx + (py - y1) * dy) / length))
    return math.hypot(px - (x1 + t * dx), py - (y1 + t * dy))


class Glyph:
    """Shapes tested per sample: strokes (polylines with a width), boxes, discs, rings."""

    def __init__(self):
        self.tests = []

    def line(self, points, width=2.0):
        half = width / 2
        pairs = list(zip(points, points[1:]))
        self.tests.append(lambda x, y: any(
            segment_distance(x, y, a[0], a[1], b[0], b[1]) <= half for a, b in pairs))
        return self

    def box(self, x0, y0, x1, y1):
        self.tests.append(lambda x, y: x0 <= x <= x1 and y0 <= y <= y1)
        return self

    def frame(self, x0, y0, x1, y1, width=1.5):
        return self.line([(x0, y0), (x1, y0), (x1, y1), (x0, y1), (x0, y0)], width)

    def disc(self, cx, cy, r):
        self.tests.append(lambda x, y: math.hypot(x - cx, y - cy) <= r)
        return self

    def ring(self, cx, cy, r, width=1.8):
        self.tests.append(lambda x, y: abs(math.hypot(x - cx, y - cy) - r) <= width / 2)
        return self

    def arc(self, cx, cy, r, start, end, width=2.0, steps=16):
        points = [(cx + r * math.cos(math.radians(start + (end - start) * i / steps)),
                   cy + r * math.sin(math.radians(start + (end - start) * i / steps)))
                  for i in range(steps + 1)]
        return self.line(points, width)

    def render(self):
        alpha = []
        for y in range(SIZE):
            row = []
            for x in range(SIZE):
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        px = x + (sx + 0.5) / SAMPLES
                        py = y + (sy + 0.5) / SAMPLES
                        if any(test(px, py) for test in self.tests):
                            hits += 1
                row.append(round(255 * hits / (SAMPLES * SAMPLES)))
            alpha.append(row)
        return alpha


def lines_of_text(g, x0, x1, ys, width=1.6):
    for y in ys:
        g.line([(x0, y), (x1, y)], width)
    return g


def letter_b(g, heavy):
    w = 3.0 if heavy else 2.0
    g.line([(8, 4), (8, 20)], w)
    g.line([(8, 4), (13, 4)], w).arc(13, 7.75, 3.75, -90, 90, w)
    g.line([(8, 11.5), (14, 11.5)], w).arc(14, 15.75, 4.25, -90, 90, w)
    return g.line([(8, 20), (14, 20)], w)


def letter_i(g, heavy):
    w = 3.0 if heavy else 2.0
    return g.line([(14, 4), (10, 20)], w).line([(11, 4), (17, 4)], w).line([(7, 20), (13, 20)], w)


def letter_u(g, heavy):
    w = 3.0 if heavy else 2.0
    g.line([(7, 3), (7, 12)], w).line([(17, 3), (17, 12)], w).arc(12, 12, 5, 0, 180, w)
    return g.line([(5, 21), (19, 21)], 1.8)


def images():
    out = {}
    for name, draw in (("bold", letter_b), ("italic", letter_i), ("underline", letter_u)):
        out[name + "_unselected.png"] = draw(Glyph(), False)
        out[name + "_selected.png"] = draw(Glyph(), True).box(3, 22, 21, 23.5)

    # Alignment: four lines, placed by the alignment.
    widths = [16, 11, 16, 9]
    ys = [5, 10, 15, 20]
    for name, place in (("alignLeft", lambda w: (4, 4 + w)),
                        ("alignCenter", lambda w: (12 - w / 2, 12 + w / 2)),
                        ("alignRight", lambda w: (20 - w, 20))):
        g = Glyph()
        for w, y in zip(widths, ys):
            x0, x1 = place(w)
            g.line([(x0, y), (x1, y)], 2)
        out[name + "_unselected.png"] = g
    g = Glyph()
    for i, y in enumerate(ys):
        g.line([(4, y), (20 if i < 3 else 12, y)], 2)
    out["alignJustified_unselected.png"] = g
    g = Glyph()
    for y in ys:
        g.line([(4, y), (20, y)], 2)
    g.line([(2, 12.5), (2, 12.5)], 1).box(1, 11, 2.5, 14).box(21.5, 11, 23, 14)
    out["alignDistributed_unselected.png"] = g

    # Indents: text lines with an arrow pointing in or out.
    g = lines_of_text(Glyph(), 11, 21, [5, 10, 15, 20])
    out["increaseIndent_unselected.png"] = g.line([(3, 9), (7, 12.5), (3, 16)], 2)
    g = lines_of_text(Glyph(), 11, 21, [5, 10, 15, 20])
    out["decreaseIndent_unselected.png"] = g.line([(7, 9), (3, 12.5), (7, 16)], 2)

    # Lists.
    g = lines_of_text(Glyph(), 10, 21, [6, 12, 18])
    out["bullet_unselected.png"] = g.disc(5, 6, 2).disc(5, 12, 2).disc(5, 18, 2)
    g = lines_of_text(Glyph(), 10, 21, [6, 12, 18])
    g.line([(5, 3.5), (5, 8.5)], 1.5)
    g.line([(3.5, 9.5), (6.5, 9.5)], 0.01)
    g.line([(3.5, 10), (6.5, 10), (6.5, 12), (3.5, 14), (6.5, 14)], 1.3)
    out["number_unselected.png"] = g.line([(3.5, 16), (6.5, 16), (5, 18), (6.5, 20), (3.5, 21)],
                                          1.3)
    g = Glyph().disc(4, 5, 1.8).line([(8, 5), (21, 5)], 1.8)
    g.disc(8, 12, 1.6).line([(12, 12), (21, 12)], 1.6)
    out["outlineList_unselected.png"] = g.disc(12, 19, 1.4).line([(15, 19), (21, 19)], 1.4)
    g = Glyph().disc(4, 6, 1.8).line([(8, 6), (20, 6)], 1.6)
    out["bulletnumber_unselected.png"] = g.line([(3, 15), (5, 13), (5, 20)], 1.5).line(
        [(8, 17), (20, 17)], 1.6)

    # Character formats.
    g = Glyph().line([(4, 20), (10, 4), (16, 20)], 2.2).line([(6.5, 14), (13.5, 14)], 2)
    out["fontStyle_unselected.png"] = g.line([(17, 10), (17, 20)], 1.6).arc(19.5, 16.5, 2.6, 0,
                                                                            360, 1.6)
    g = Glyph().line([(6, 17), (12, 3), (18, 17)], 2.2).line([(8.5, 12), (15.5, 12)], 2)
    out["colorText_unselected.png"] = g.box(3, 19.5, 21, 23)
    g = Glyph().line([(7, 16), (15, 4)], 4).line([(15, 4), (18, 6)], 2)
    out["colorHighlight_unselected.png"] = g.box(3, 19.5, 21, 23)
    out["more_unselected.png"] = Glyph().disc(5, 12, 2.2).disc(12, 12, 2.2).disc(19, 12, 2.2)
    g = Glyph().line([(4, 20), (10, 4), (16, 20)], 2.2).line([(6.5, 14), (13.5, 14)], 2)
    out["formatCharacter_unselected.png"] = g.line([(17, 11), (21, 11), (21, 20), (17, 20)],
                                                   0.01).arc(19, 16, 3, 0, 360, 1.8)
    g = Glyph().arc(9, 8, 4.5, 90, 270, 5).box(9, 3.5, 10.5, 12.5)
    out["formatParagraph_unselected.png"] = g.line([(11, 4), (11, 21)], 2).line(
        [(16, 4), (16, 21)], 2).line([(9, 4), (19, 4)], 2)

    # File and tools.
    g = Glyph().line([(5, 3), (14, 3), (19, 8), (19, 21), (5, 21), (5, 3)], 1.8)
    out["file_unselected.png"] = g.line([(14, 3), (14, 8), (19, 8)], 1.5)
    g = Glyph().frame(4, 4, 20, 20, 1.8).box(8, 4, 16, 10).box(7, 14, 17, 20)
    out["save_unselected.png"] = g
    g = Glyph().frame(3, 8, 14, 21, 1.8).line([(9, 14), (20, 4)], 2).line(
        [(14, 4), (20, 4), (20, 10)], 2)
    out["open_with_unselected.png"] = g
    g = Glyph().line([(3, 8), (3, 3), (8, 3)], 2).line([(16, 3), (21, 3), (21, 8)], 2)
    out["full_screen_unselected.png"] = g.line([(21, 16), (21, 21), (16, 21)], 2).line(
        [(8, 21), (3, 21), (3, 16)], 2)
    out["findReplace_unselected.png"] = Glyph().ring(10, 10, 6, 2).line([(14.5, 14.5), (21, 21)],
                                                                         3)
    g = Glyph().line([(4, 5), (4, 19)], 1.8).line([(7, 5), (10, 5), (10, 12), (7, 12), (7, 19),
                                                   (10, 19)], 1.8)
    out["wordCount_unselected.png"] = g.line([(13, 5), (16, 5), (16, 19), (13, 19)], 1.6).line(
        [(13, 12), (16, 12)], 1.6).line([(19, 5), (19, 19)], 1.6)
    g = Glyph().line([(5, 19), (14, 10)], 3).ring(16.5, 7.5, 4, 2.2)
    out["tools_unselected.png"] = g
    return out


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__),
                                                                "images")
    os.makedirs(folder, exist_ok=True)
    for name, glyph in sorted(images().items()):
        png(os.path.join(folder, name), glyph.render())


if __name__ == "__main__":
    main()
