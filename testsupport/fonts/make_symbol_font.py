#!/usr/bin/python3
"""Writes RazizUruvUrivada.ttf: a symbol font for tests (never installed).

A TrueType font with a Microsoft Symbol (3,0) character map for U+F020..U+F0FF, as symbol
fonts have. Each glyph shows the low byte of its character as eight bars (bit 0 leftmost)
standing on a base line, so that tests and readers can tell which character was drawn.

Usage: make_symbol_font.py OUT.ttf
"""
import struct
import sys

UPEM = 1000
ASCENT, DESCENT = 800, 200
FIRST, LAST = 0xF020, 0xF0FF
ADVANCE = 1000


def rect(x0, y0, x1, y1):
    # Clockwise contour (TrueType outer contours run clockwise).
    return [(x0, y0), (x0, y1), (x1, y1), (x1, y0)]


def glyph_for(byte):
    if byte == 0x20:
        return []
    contours = [rect(50, 0, 950, 60)]
    for k in range(8):
        if byte & (1 << k):
            x = 60 + k * 110
            contours.append(rect(x, 100, x + 80, 700))
    return contours


def encode_glyph(contours):
    if not contours:
        return b""
    pts = [p for c in contours for p in c]
    xs = [p[0] for p in pts]
    ys = [p[1] for p in pts]
    out = struct.pack(">hhhhh", len(contours), min(xs), min(ys), max(xs), max(ys))
    end = -1
    for c in contours:
        end += len(c)
        out += struct.pack(">H", end)
    out += struct.pack(">H", 0)  # no instructions
    out += bytes([0x01] * len(pts))  # on-curve, 16-bit signed deltas
    px = py = 0
    xd = yd = b""
    for x, y in pts:
        xd += struct.pack(">h", x - px)
        yd += struct.pack(">h", y - py)
        px, py = x, y
    out += xd + yd
    while len(out) % 4:
        out += b"\0"
    return out


def checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def name_table(family):
    records = [(1, family), (2, "Regular"), (4, family), (6, family)]
    strings = b""
    recs = b""
    for nid, text in records:
        for plat, enc, lang, data in ((1, 0, 0, text.encode("latin-1")),
                                      (3, 0, 0x409, text.encode("utf-16-be"))):
            recs += struct.pack(">HHHHHH", plat, enc, lang, nid, len(data), len(strings))
            strings += data
    count = len(records) * 2
    # Records must be sorted by platform, encoding, language, name id.
    entries = [recs[i:i + 12] for i in range(0, len(recs), 12)]
    entries.sort()
    return struct.pack(">HHH", 0, count, 6 + 12 * count) + b"".join(entries) + strings


def main(path):
    family = "RazizUruvUrivada"
    outlines = [[rect(100, 0, 900, 700)]]  # .notdef: a box
    for code in range(FIRST, LAST + 1):
        outlines.append(glyph_for(code & 0xFF))
    glyphs = [encode_glyph(o) for o in outlines]
    num_glyphs = len(glyphs)

    glyf = b"".join(glyphs)
    offsets = [0]
    for g in glyphs:
        offsets.append(offsets[-1] + len(g))
    loca = struct.pack(">%dI" % len(offsets), *offsets)

    # The left side bearing must equal each outline's xMin, or rasterisers shift the outline.
    hmtx = b"".join(struct.pack(">Hh", ADVANCE, min((p[0] for c in o for p in c), default=0))
                    for o in outlines)

    # cmap: one (3,0) format 4 subtable, one segment for the symbol block plus the end segment.
    seg = [(FIRST, LAST, (1 - FIRST) & 0xFFFF), (0xFFFF, 0xFFFF, 1)]
    seg_x2 = 2 * len(seg)
    search = 2 * (1 << (len(seg).bit_length() - 1))
    sub = struct.pack(">HHHHHHH", 4, 16 + 8 * len(seg), 0, seg_x2, search,
                      (search // 2).bit_length() - 1, seg_x2 - search)
    sub += b"".join(struct.pack(">H", s[1]) for s in seg) + b"\0\0"
    sub += b"".join(struct.pack(">H", s[0]) for s in seg)
    sub += b"".join(struct.pack(">H", s[2]) for s in seg)
    sub += b"".join(struct.pack(">H", 0) for _ in seg)
    cmap = struct.pack(">HHHHI", 0, 1, 3, 0, 12) + sub

    head = struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x000B,
                       UPEM, 0, 0, 0, 0, 1000, 800, 0, 8, 2, 1, 0)
    hhea = struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, ASCENT, -DESCENT, 0, ADVANCE, 0, 0,
                       1000, 1, 0, 0, 0, 0, 0, 0, 0, num_glyphs)
    maxp = struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, num_glyphs, 40, 9, 0, 0, 2, 0, 0, 0,
                       0, 0, 0, 0, 0)
    post = struct.pack(">IIhhIIIII", 0x00030000, 0, -100, 50, 0, 0, 0, 0, 0)
    os2 = struct.pack(">HhHHHhhhhhhhhhhh10s4I4sHHHhhhHHII", 1, ADVANCE, 400, 5, 0, 650,
                      600, 0, 75, 650, 600, 0, 350, 50, 250, 0, b"\x05\x05\x01\x02\x01\x01"
                      b"\x01\x01\x01\x01", 0, 0, 0, 0, b"OSTX", 0x0040, FIRST, LAST, ASCENT,
                      -DESCENT, 0, ASCENT, DESCENT, 0x80000000, 0)

    tables = {
        b"OS/2": os2, b"cmap": cmap, b"glyf": glyf, b"head": head, b"hhea": hhea,
        b"hmtx": hmtx, b"loca": loca, b"maxp": maxp, b"name": name_table(family),
        b"post": post,
    }
    tags = sorted(tables)
    n = len(tags)
    sr = 16 * (1 << (n.bit_length() - 1))
    header = struct.pack(">IHHHH", 0x00010000, n, sr, n.bit_length() - 1, 16 * n - sr)
    offset = 12 + 16 * n
    directory = b""
    body = b""
    head_offset = 0
    for tag in tags:
        data = tables[tag]
        if tag == b"head":
            head_offset = offset
        directory += struct.pack(">4sIII", tag, checksum(data), offset, len(data))
        padded = data + b"\0" * (-len(data) % 4)
        body += padded
        offset += len(padded)
    font = bytearray(header + directory + body)
    adjust = (0xB1B0AFBA - checksum(bytes(font))) & 0xFFFFFFFF
    struct.pack_into(">I", font, head_offset + 8, adjust)
    with open(path, "wb") as f:
        f.write(font)


if __name__ == "__main__":
    main(sys.argv[1])
