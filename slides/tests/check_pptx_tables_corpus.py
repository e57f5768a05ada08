#!/usr/bin/python3
"""The tables of six corpus decks as `ostx pptx tables` reads them, against the grids, spans and
cell rectangles computed here from the same XML.

usage: check_pptx_tables_corpus.py CORPUS OSTX

For every slide of each deck, every table of a graphic frame in the shape tree (groups
included, in document order): its frame in master units (EMU x 10 / 15875, toward zero), the
frame's height, the column widths and row heights, and each cell that is no merged
continuation (hMerge or vMerge an xsd:boolean true) with its row, its column (the index of its
a:tc in the row), its spans and its rectangle on the grid (spans stop at the grid's edge).
One ostx run per deck. Prints each difference and exits 1 when there is one.
"""
import os
import subprocess
import sys
import xml.etree.ElementTree as ET
import zipfile

DECKS = ("table_test2.pptx", "table-with-theme.pptx", "table-with-no-theme.pptx",
         "present1.pptx", "highlight-test-case.pptx", "bug68703.pptx")
A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
P = "{http://schemas.openxmlformats.org/presentationml/2006/main}"
R = "{http://schemas.openxmlformats.org/package/2006/relationships}"
SLIDE_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide"


def master(emu):
    """EMU to master units, truncating toward zero as the C++ division does."""
    value = abs(emu) * 10 // 15875
    return -value if emu < 0 else value


def boolean(text):
    return text is not None and text.strip() in ("1", "true")


def unsigned(text):
    digits = ""
    for ch in (text or ""):
        if not ch.isdigit():
            break
        digits += ch
    return int(digits) % (1 << 32) if digits else 0


def slide_parts(z):
    rels = ET.fromstring(z.read("ppt/_rels/presentation.xml.rels"))
    parts = []
    for rel in rels.findall(R + "Relationship"):
        if rel.get("Type") == SLIDE_TYPE and rel.get("TargetMode") != "External":
            target = rel.get("Target")
            parts.append(target.lstrip("/") if target.startswith("/") else
                         os.path.normpath("ppt/" + target))
    return parts


def frames(tree):
    """The graphic frames of the shape tree and its groups, in document order."""
    found = []

    def walk(node):
        for child in node:
            if child.tag == P + "graphicFrame":
                found.append(child)
            elif child.tag == P + "grpSp":
                walk(child)

    for tree_node in tree.iter(P + "spTree"):
        walk(tree_node)
    return found


def tables_of(xml):
    out = []
    root = ET.fromstring(xml)
    for frame in frames(root):
        off = frame.find(P + "xfrm/" + A + "off")
        ext = frame.find(P + "xfrm/" + A + "ext")
        x = int(off.get("x", "0")) if off is not None else 0
        y = int(off.get("y", "0")) if off is not None else 0
        cy = int(ext.get("cy", "0")) if ext is not None else 0
        for data in frame.findall(A + "graphic/" + A + "graphicData"):
            if not data.get("uri", "").endswith("drawingml/2006/table"):
                continue
            for tbl in data.findall(A + "tbl"):
                left, top = master(x), master(y)
                height = max(master(y + cy) - top, 0)
                widths = [master(unsigned(c.get("w"))) for c in tbl.findall(A + "tblGrid/" +
                                                                           A + "gridCol")]
                heights = [master(unsigned(tr.get("h"))) for tr in tbl.findall(A + "tr")]
                cols = [0]
                for w in widths:
                    cols.append(cols[-1] + w)
                rows = [0]
                for h in heights:
                    rows.append(rows[-1] + h)

                def at(sums, i):
                    return sums[min(i, len(sums) - 1)]

                cells = []
                for r, tr in enumerate(tbl.findall(A + "tr")):
                    for c, tc in enumerate(tr.findall(A + "tc")):
                        if boolean(tc.get("hMerge")) or boolean(tc.get("vMerge")):
                            continue
                        rs = unsigned(tc.get("rowSpan")) if tc.get("rowSpan") else 1
                        cs = unsigned(tc.get("gridSpan")) if tc.get("gridSpan") else 1
                        rs, cs = rs or 1, cs or 1
                        t = top + at(rows, r)
                        lft = left + at(cols, c)
                        rect = (lft, t, lft + at(cols, c + cs) - at(cols, c),
                                t + at(rows, r + rs) - at(rows, r))
                        cells.append((r, c, rs, cs, rect))
                out.append({"at": (left, top), "height": height, "columns": widths,
                            "rows": heights, "cells": cells})
    return out


def parse_ostx(text):
    """PART name -> list of tables as read by ostx."""
    parts, tables = {}, None
    for line in text.split("\n"):
        fields = line.split("\t")
        if fields[0] == "PART":
            tables = parts.setdefault(fields[1], [])
        elif fields[0] == "TABLE":
            keys = dict(f.split("=", 1) for f in fields[2:])
            left, top = (int(v) for v in keys["at"].split(","))
            nums = lambda s: [] if s == "-" else [int(v) for v in s.split(",")]
            tables.append({"at": (left, top), "height": int(keys["height"]),
                           "columns": nums(keys["columns"]), "rows": nums(keys["rows"]),
                           "cells": []})
        elif fields[0] == "CELL":
            keys = dict(f.split("=", 1) for f in fields[3:])
            rs, cs = (int(v) for v in keys["span"].split(","))
            rect = tuple(int(v) for v in keys["rect"].split(","))
            tables[-1]["cells"].append((int(fields[1]), int(fields[2]), rs, cs, rect))
    return parts


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    corpus, ostx = sys.argv[1], sys.argv[2]
    problems, compared = 0, 0
    for deck in DECKS:
        path = os.path.join(corpus, "poi", "slideshow", deck)
        done = subprocess.run([ostx, "pptx", "tables", path], capture_output=True, timeout=120)
        if done.returncode != 0:
            print("%s: ostx failed: %s" % (deck, done.stderr.decode("utf-8", "replace")))
            problems += 1
            continue
        read = parse_ostx(done.stdout.decode("utf-8", "surrogateescape"))
        with zipfile.ZipFile(path) as z:
            for part in slide_parts(z):
                expected = tables_of(z.read(part))
                got = read.get(part)
                if got is None:
                    print("%s: %s missing from ostx's output" % (deck, part))
                    problems += 1
                    continue
                if len(got) != len(expected):
                    print("%s: %s: %d tables, expected %d" % (deck, part, len(got),
                                                             len(expected)))
                    problems += 1
                    continue
                for i, (g, e) in enumerate(zip(got, expected)):
                    compared += 1
                    for key in ("at", "height", "columns", "rows", "cells"):
                        if g[key] != e[key]:
                            print("%s: %s: table %d: %s\n  ostx   %r\n  python %r" %
                                  (deck, part, i, key, g[key], e[key]))
                            problems += 1
    if compared == 0:
        print("no table compared")
        problems += 1
    print("%d tables compared, %d differences" % (compared, problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
