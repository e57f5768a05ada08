#!/usr/bin/python3
"""Gives the paragraphs of a new python3-docx document our property texts and reads them back.

usage: docx_property_peer.py CASES OUT.docx
CASES holds one case a line: the `w:pPr` text, a tab, the `w:rPr` text. Each case becomes a
paragraph "Case N" whose paragraph and run properties are exactly those texts (parsed by lxml
inside an element that declares the prefix). The document is saved, opened again with
python3-docx, and one line a paragraph is printed: N, bold, italic, underline, size in
half-points, colour, font name, alignment, left, right and first-line indents, space before and
after (twips), line spacing (twips, or 240ths of a line for multiple spacing) and its rule, "-"
for what the paragraph does not state.
"""
import sys

import docx
from lxml import etree

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"


def element(text):
    if not text:
        return None
    wrapper = etree.fromstring(f'<w:x xmlns:w="{W}">{text}</w:x>'.encode("utf-8"))
    return wrapper[0]


def show(value):
    return "-" if value is None else str(value)


def twips(length):
    return None if length is None else length.twips


def main():
    cases_path, out = sys.argv[1], sys.argv[2]
    document = docx.Document()
    with open(cases_path, encoding="utf-8") as f:
        cases = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    for i, (ppr, rpr) in enumerate(cases):
        paragraph = document.add_paragraph()
        run = paragraph.add_run(f"Case {i}")
        p, r = paragraph._p, run._r
        for old in p.findall(f"{{{W}}}pPr"):
            p.remove(old)
        for old in r.findall(f"{{{W}}}rPr"):
            r.remove(old)
        if element(ppr) is not None:
            p.insert(0, element(ppr))
        if element(rpr) is not None:
            r.insert(0, element(rpr))
    document.save(out)

    for i, paragraph in enumerate(docx.Document(out).paragraphs):
        run = paragraph.runs[0]
        font = run.font
        underline = run.underline
        if underline is True:
            underline = 1
        elif underline is False:
            underline = 0
        elif underline is not None:
            underline = int(underline)
        size = None if font.size is None else round(font.size.pt * 2)
        color = font.color.rgb if font.color.type is not None else None
        pf = paragraph.paragraph_format
        line = pf.line_spacing
        if isinstance(line, float):
            line = round(line * 240)
        elif line is not None:
            line = line.twips
        rule = pf.line_spacing_rule
        fields = [i, run.bold, run.italic, underline, size, color, font.name,
                  None if paragraph.alignment is None else int(paragraph.alignment),
                  twips(pf.left_indent), twips(pf.right_indent), twips(pf.first_line_indent),
                  twips(pf.space_before), twips(pf.space_after), line,
                  None if rule is None else int(rule)]
        print("|".join(show(v) for v in fields))


if __name__ == "__main__":
    main()
