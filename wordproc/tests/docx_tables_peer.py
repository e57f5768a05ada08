#!/usr/bin/python3
"""For each .docx given: its body-level tables as python-docx holds them, one line
NAME<TAB>SHAPE, SHAPE the tables in order, each T[...] of rows R[...] of cells C, a cell followed
by the tables nested in it. A package with a table inside a content control, or one inside a table, prints
NAME<TAB>skip; one that python-docx cannot open prints nothing."""
import sys

import docx
from docx.oxml.ns import qn


def shape(tbl):
    out = "T["
    for tr in tbl.findall(qn("w:tr")):
        out += "R["
        for tc in tr.findall(qn("w:tc")):
            out += "C" + "".join(shape(t) for t in tc.findall(qn("w:tbl")))
        out += "]"
    return out + "]"


for path in sys.argv[1:]:
    try:
        d = docx.Document(path)
    except Exception:
        continue
    body = d.element.body
    if any(True for sdt in body.iter(qn("w:sdt")) for _ in sdt.iter(qn("w:tbl"))) or any(
            True for tbl in body.iter(qn("w:tbl")) for _ in tbl.iter(qn("w:sdt"))):
        print("%s\tskip" % path)
        continue
    print("%s\t%s" % (path, "".join(shape(t._tbl) for t in d.tables)))
