#!/usr/bin/python3
"""Prints what python3-docx reads of the direct formatting of packages, one fact a line.

usage: docx_formats_peer.py FILE...
For each file, tab-separated lines that start with the file's path:
  text N TEXT          a body paragraph's text (tabs and line ends as blanks)
  para N KEY VALUE     a body paragraph's (outside tables) direct formatting, N counting from 0:
                       jc (0 left, 1 centre, 2 right, 3 both), left, right, first (twips; first
                       negative for a hanging indent), before, after (twips)
  run N TEXT KEY VALUE a run of paragraph N with text TEXT (tabs and line ends as blanks):
                       bold, italic, underline (0/1), size (half-points), font, colour (RRGGBB)
  page W H             each section's page size (twips)
  row T R WIDTHS       row R of top-level table T: the widths of its cells (twips, comma-
                       separated) that the table grid implies, cells spanning grid columns by
                       w:gridSpan after w:gridBefore columns (rows and cells inside content
                       controls included)
Only what the document states is printed.
"""
import sys

import docx
from docx.enum.text import WD_ALIGN_PARAGRAPH

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
JC = {WD_ALIGN_PARAGRAPH.LEFT: 0, WD_ALIGN_PARAGRAPH.CENTER: 1, WD_ALIGN_PARAGRAPH.RIGHT: 2,
      WD_ALIGN_PARAGRAPH.JUSTIFY: 3}


def twips(length):
    return int(round(length / 635.0))  # EMUs: 914400 an inch, 1440 twips an inch


def clean(text):
    return text.replace("\t", " ").replace("\n", " ").replace("\r", " ")


def nearest(element, name):
    """The closest ancestor of `element` named w:NAME."""
    parent = element.getparent()
    while parent is not None and parent.tag != W + name:
        parent = parent.getparent()
    return parent


def describe(path):
    out = []
    document = docx.Document(path)
    for n, p in enumerate(document.paragraphs):
        f = p.paragraph_format
        out.append(("text", n, clean(p.text)))
        if p.alignment in JC:
            out.append(("para", n, "jc", JC[p.alignment]))
        for key, value in (("left", f.left_indent), ("right", f.right_indent),
                           ("first", f.first_line_indent), ("before", f.space_before),
                           ("after", f.space_after)):
            if value is not None:
                out.append(("para", n, key, twips(value)))
        for r in p.runs:
            text = clean(r.text)
            if not text.strip():
                continue
            facts = []
            if r.bold is not None:
                facts.append(("bold", int(r.bold)))
            if r.italic is not None:
                facts.append(("italic", int(r.italic)))
            if r.underline is not None:
                facts.append(("underline", int(bool(r.underline))))
            if r.font.size is not None:
                facts.append(("size", int(round(r.font.size.pt * 2))))
            if r.font.name is not None:
                facts.append(("font", r.font.name))
            if r.font.color is not None and r.font.color.type is not None and r.font.color.rgb:
                facts.append(("colour", str(r.font.color.rgb)))
            for key, value in facts:
                out.append(("run", n, text, key, value))
    for s in document.sections:
        if s.page_width is not None and s.page_height is not None:
            out.append(("page", twips(s.page_width), twips(s.page_height)))
    for t, table in enumerate(document.tables):
        grid = [int(c.get(W + "w", "0")) for c in table._tbl.findall(W + "tblGrid/" + W + "gridCol")]
        # Rows and cells wrapped in content controls (w:sdt) count too; those of nested tables
        # do not.
        rows = [tr for tr in table._tbl.iter(W + "tr") if nearest(tr, "tbl") is table._tbl]
        for r, tr in enumerate(rows):
            column = 0
            before = tr.find(W + "trPr/" + W + "gridBefore")
            if before is not None:
                column = int(before.get(W + "val", "0"))
            widths = []
            for tc in [tc for tc in tr.iter(W + "tc") if nearest(tc, "tr") is tr]:
                span = tc.find(W + "tcPr/" + W + "gridSpan")
                n = int(span.get(W + "val", "1")) if span is not None else 1
                widths.append(sum(grid[column:column + n]))
                column += n
            if grid:
                out.append(("row", t, r, ",".join(str(w) for w in widths)))
    return out


def main():
    for path in sys.argv[1:]:
        try:
            facts = describe(path)
        except Exception as e:  # a package python3-docx cannot read is left out
            print("%s\terror\t%s" % (path, type(e).__name__))
            continue
        for fact in facts:
            print("\t".join([path] + [str(x) for x in fact]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
