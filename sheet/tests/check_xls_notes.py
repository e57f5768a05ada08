#!/usr/bin/python3
"""Comments of .xls workbooks as outside readers see them.

Arguments: OUTDIR, JAVA, the class path of the POI helper (PoiCellComments), then .xls files. Standard input: lines "FILE<TAB>SHEET<TAB>ROW<TAB>COL<TAB>SKIP<TAB>TEXT",
the comments each file must hold (sheet by index, row and column 0-based) and the reader that
cannot see them (or "-"): POI stops reading a sheet's drawing at an embedded chart's substream,
so it misses every comment after one, Excel's own included (34775.xls of the corpus). Each file is read
with xlrd (its note map) and Apache POI, and converted by LibreOffice to .ods (its annotations in content.xml).
Prints one line per comment missing or different; exits 1 when any is.
"""
import os
import subprocess
import sys
import xml.etree.ElementTree as ET
import zipfile

import xlrd

TABLE = "urn:oasis:names:tc:opendocument:xmlns:table:1.0"
OFFICE = "urn:oasis:names:tc:opendocument:xmlns:office:1.0"
TEXT = "urn:oasis:names:tc:opendocument:xmlns:text:1.0"


def xlrd_notes(path):
    book = xlrd.open_workbook(path, formatting_info=True)
    out = {}
    for s in range(book.nsheets):
        for (row, col), note in book.sheet_by_index(s).cell_note_map.items():
            out[(s, row, col)] = note.text
    return out


def poi_notes(java, classpath, files):
    out = {f: {} for f in files}
    listing = subprocess.run([java, "-cp", classpath, "PoiCellComments"] + files, check=True,
                             capture_output=True, text=True, timeout=600).stdout
    for line in listing.splitlines():
        f, s, r, c, text = line.split("\t", 4)
        out[f][(int(s), int(r), int(c))] = text.replace("\\n", "\n")
    return out


def paragraphs(node):
    return "\n".join("".join(p.itertext()) for p in node.iter("{%s}p" % TEXT))


def ods_notes(path):
    out = {}
    with zipfile.ZipFile(path) as z:
        root = ET.fromstring(z.read("content.xml"))
    for s, table in enumerate(root.iter("{%s}table" % TABLE)):
        row = 0
        for tr in table.iter("{%s}table-row" % TABLE):
            col = 0
            for tc in tr:
                if tc.tag not in ("{%s}table-cell" % TABLE, "{%s}covered-table-cell" % TABLE):
                    continue
                note = tc.find("{%s}annotation" % OFFICE)
                if note is not None:
                    out[(s, row, col)] = paragraphs(note)
                col += int(tc.get("{%s}number-columns-repeated" % TABLE, "1"))
            row += int(tr.get("{%s}number-rows-repeated" % TABLE, "1"))
    return out


def main():
    outdir, java, classpath, files = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    want = {}
    for line in sys.stdin:
        if not line.strip():
            continue
        f, s, r, c, skip, text = line.rstrip("\n").split("\t", 5)
        want.setdefault(f, []).append(((int(s), int(r), int(c)), skip, text))
    subprocess.run(["soffice", "--headless", "--norestore", "--convert-to", "ods", "--outdir",
                    outdir] + files, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=600)
    poi = poi_notes(java, classpath, files)
    bad = 0
    for f in files:
        readers = {"xlrd": xlrd_notes(f), "poi": poi[f]}
        ods = os.path.join(outdir, os.path.splitext(os.path.basename(f))[0] + ".ods")
        readers["libreoffice"] = ods_notes(ods) if os.path.exists(ods) else {}
        for where, skip, text in want.get(f, []):
            for name, notes in readers.items():
                if name == skip:
                    continue
                got = notes.get(where)
                if got != text:
                    bad += 1
                    print("%s: %s at %s: want %r, got %r" % (name, f, where, text, got))
    print("%d files, %d comments, %d disagreements" %
          (len(files), sum(len(v) for v in want.values()), bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
