#!/usr/bin/python3
"""The presentation benchmarks' decks: deck-500 of 500 slides, deck-50 (a tenth) and
deck-1000 (twice it), each as .ppt and .pptx, and deck-1 of one slide (the peer's start-up).

Every slide has a title, five body paragraphs and a note; every tenth slide also a 3 x 3
table and a small PNG picture. The words come from a fixed word list by a fixed-seed mix. Each
deck is written as a flat ODP file and converted once by LibreOffice to .ppt and .pptx.

The title, body and notes frames name a presentation style: LibreOffice takes a frame with a
presentation class but no presentation style for a plain text box, and writes it so (a text box
with no placeholder in .pptx, text type "other" in .ppt), which leaves the decks without titles,
outline text or notes for any reader that goes by placeholders. The slides also name a
title-and-outline page layout: without one LibreOffice's .ppt export keeps the placeholders of
the first slide only and writes every later slide's title and body as text boxes.

    gen_deck.py OUTDIR      makes what is missing in OUTDIR (kept; remade only when the
                            recipe's VERSION differs from the one recorded there)
"""
import base64
import os
import shutil
import struct
import sys
import tempfile
import zlib
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "testsupport"))
sys.dont_write_bytecode = True  # keep the source folder clean
import libreoffice  # noqa: E402

SEED = 20261214
MASK = 0xFFFFFFFF
SIZES = (("deck-1", 1), ("deck-50", 50), ("deck-500", 500), ("deck-1000", 1000))
SECONDS = 900
# Raised whenever the recipe changes what the decks hold; decks made by another version are made
# again. 2: title, body and notes frames are presentation objects (placeholders) on pages with a
# title-and-outline layout.
VERSION = 2
STAMP = "decks-version"
WORDS = """
the of and to in is was for on that with as by at from it an be this are or which had not
but have were they one all their there been has more when would who will some time other
into two its than only these may first then made any over new such like after could also
most those work year long part each under what through well between being both much before
where way three down must many even back should people same because while state world still
market bridge harbour island forest meadow orchard lantern season weather journey country
history question answer reason example picture paper document chapter margin column measure
""".split()


def mix(n):
    """A 32-bit integer mix of n and the seed."""
    h = (n * 2654435761 + SEED) & MASK
    h ^= h >> 15
    h = (h * 2246822519) & MASK
    h ^= h >> 13
    h = (h * 3266489917) & MASK
    h ^= h >> 16
    return h


def words(n, count):
    return " ".join(WORDS[mix(n * 131 + i) % len(WORDS)] for i in range(count))


def png(n):
    """A 16 x 16 PNG of one colour chosen by n."""
    r, g, b = mix(n) & 255, (mix(n) >> 8) & 255, (mix(n) >> 16) & 255
    raw = b"".join(b"\0" + bytes((r, g, b)) * 16 for _ in range(16))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & MASK))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def slide(i):
    title = escape(words(i, 4).capitalize())
    body = "".join("<text:p>%s</text:p>" % escape(words(i * 7 + p, 12)) for p in range(5))
    extra = ""
    if i % 10 == 9:
        cells = "".join(
            "<table:table-row>%s</table:table-row>" % "".join(
                "<table:table-cell><text:p>%s</text:p></table:table-cell>" %
                escape(words(i * 11 + r * 3 + c, 2)) for c in range(3)) for r in range(3))
        extra = (
            '<draw:frame svg:x="2cm" svg:y="13cm" svg:width="12cm" svg:height="4cm">'
            '<table:table><table:table-column table:number-columns-repeated="3"/>%s'
            '</table:table></draw:frame>'
            '<draw:frame svg:x="20cm" svg:y="13cm" svg:width="4cm" svg:height="4cm">'
            '<draw:image><office:binary-data>%s</office:binary-data></draw:image></draw:frame>'
            % (cells, base64.b64encode(png(i)).decode()))
    return (
        '<draw:page draw:name="s%d" draw:master-page-name="Default" '
        'presentation:presentation-page-layout-name="AL1T1">'
        '<draw:frame presentation:style-name="pr1" presentation:class="title" svg:x="2cm" '
        'svg:y="1cm" svg:width="24cm" svg:height="3cm"><draw:text-box><text:p>%s</text:p>'
        '</draw:text-box></draw:frame>'
        '<draw:frame presentation:style-name="pr1" presentation:class="outline" svg:x="2cm" '
        'svg:y="4.5cm" svg:width="24cm" svg:height="8cm"><draw:text-box>%s</draw:text-box>'
        '</draw:frame>%s'
        '<presentation:notes><draw:page-thumbnail presentation:class="page" svg:x="3cm" '
        'svg:y="2cm" svg:width="15cm" svg:height="11cm" draw:page-number="%d"/>'
        '<draw:frame presentation:style-name="pr1" presentation:class="notes" svg:x="2cm" '
        'svg:y="14cm" svg:width="17cm" svg:height="12cm"><draw:text-box><text:p>%s</text:p>'
        '</draw:text-box></draw:frame></presentation:notes></draw:page>'
        % (i + 1, title, body, extra, i + 1, escape(words(i * 13, 20))))


def write_fodp(path, count):
    with open(path, "w", encoding="utf-8") as f:
        f.write(
            '<?xml version="1.0" encoding="UTF-8"?>'
            '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
            'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
            'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
            'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
            'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
            'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
            'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" '
            'office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.'
            'presentation"><office:styles>'
            '<style:presentation-page-layout style:name="AL1T1">'
            '<presentation:placeholder presentation:object="title" svg:x="2cm" svg:y="1cm" '
            'svg:width="24cm" svg:height="3cm"/>'
            '<presentation:placeholder presentation:object="outline" svg:x="2cm" svg:y="4.5cm" '
            'svg:width="24cm" svg:height="8cm"/></style:presentation-page-layout>'
            '</office:styles><office:automatic-styles>'
            '<style:style style:name="pr1" style:family="presentation"/>'
            '</office:automatic-styles>'
            '<office:master-styles><style:master-page style:name="Default"/>'
            '</office:master-styles><office:body><office:presentation>')
        for i in range(count):
            f.write(slide(i))
        f.write("</office:presentation></office:body></office:document>")


def main(argv):
    if len(argv) != 2 or argv[1].startswith("-"):
        sys.exit(__doc__)
    outdir = argv[1]
    os.makedirs(outdir, exist_ok=True)
    stamp = os.path.join(outdir, STAMP)
    made_by = None
    if os.path.exists(stamp):
        with open(stamp) as f:
            made_by = f.read().strip()
    if made_by != str(VERSION):
        for name, _ in SIZES:
            for ext in (".ppt", ".pptx"):
                old = os.path.join(outdir, name + ext)
                if os.path.exists(old):
                    os.remove(old)
                    print("removed", old, "(made by recipe version %s)" % (made_by or 1))
    scratch = tempfile.mkdtemp(prefix="ostx-deck-")
    try:
        for target, ext in (("ppt", ".ppt"), ("pptx", ".pptx")):
            missing = [(name, n) for name, n in SIZES
                       if not os.path.exists(os.path.join(outdir, name + ext))]
            if not missing:
                continue
            sources = []
            for name, n in missing:
                source = os.path.join(scratch, name + ".fodp")
                if not os.path.exists(source):
                    write_fodp(source, n)
                sources.append(source)
            staged = os.path.join(scratch, target)
            os.makedirs(staged)
            libreoffice.convert(scratch, target, staged, sources, seconds=SECONDS)
            # Moved in only whole, so that an interrupted run leaves nothing half made.
            for name, _ in missing:
                os.replace(os.path.join(staged, name + ext), os.path.join(outdir, name + ext))
                print("made", os.path.join(outdir, name + ext))
        with open(stamp, "w") as f:
            f.write("%d\n" % VERSION)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
