#!/usr/bin/python3
"""The outline and notes of presentation packages as the XML plainly says them, read with
zipfile and xml.etree, for the check of `ostx pptx text --notes`.

usage: pptx_text_reference.py LISTFILE

For each package of LISTFILE (one path a line): "PACKAGE <path>", then for every slide in show
order its outline blocks, then for every slide its notes block:
  OUTLINE <slide> <block> <number> <length> <text>
  NOTES <slide> 32768 - <length> <text>
The targets of a slide are the placeholders (p:ph, type "body" when absent or unknown) with a
text body among the p:sp children of p:cSld/p:spTree, in document order, at most eight: title
and ctrTitle are titles, body and subTitle bodies. The first title is the title block (block
16384 of length 1 when there is none), the other targets follow as numbered blocks (numbered 1,
2, ... when there are two or more, "-" otherwise), each block numbered by its place among the
targets. A notes part gives its first body placeholder, a slide without one (or without notes)
an empty block. Text: each a:p of the text body, the a:t of its a:r children and \\v for each
a:br, then \\r; fields are left out. Lengths count UTF-16 units. A package that cannot be read
gives "ERROR <reason>".
"""
import os
import sys
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pptx_reference import NS, R_ID, main_part, q, rels_of  # noqa: E402

PH_TYPES = ["body", "chart", "clipart", "ctrtitle", "dgm", "dt", "ftr", "hdr", "media", "obj",
            "pic", "sldimg", "sldnum", "subtitle", "tbl", "title"]
TITLES = {"ctrtitle", "title"}
BODIES = {"body", "subtitle"}


def escaped(text):
    out = []
    for c in text:
        out.append({"\r": "\\r", "\v": "\\v", "\t": "\\t", "\n": "\\n", "\\": "\\\\"}.get(c, c))
    return "".join(out)


def units(text):
    return len(text.encode("utf-16-le")) // 2


def body_text(sp):
    out = []
    for p in sp.find("p:txBody", NS).findall("a:p", NS):
        for child in p:
            if child.tag == q("a:r"):
                out.extend(t.text or "" for t in child.findall("a:t", NS))
            elif child.tag == q("a:br"):
                out.append("\v")
        out.append("\r")
    return "".join(out)


def targets(root, notes):
    found = []
    tree = root.find("p:cSld/p:spTree", NS)
    if tree is None:
        return found
    for sp in tree.findall("p:sp", NS):
        ph = sp.find("p:nvSpPr/p:nvPr/p:ph", NS)
        if ph is None or sp.find("p:txBody", NS) is None:
            continue
        kind = (ph.get("type") or "body").lower()
        if kind not in PH_TYPES:
            kind = "body"
        if kind in BODIES or (not notes and kind in TITLES):
            found.append((kind in TITLES, body_text(sp)))
        if len(found) == 8:
            break
    return found


def block(out, kind, slide, number, place, text):
    out.append("%s %d %d %s %d %s" % (kind, slide, number, place, units(text) or 1,
                                      escaped(text)))


def package(z, out):
    main = main_part(z)
    root = ET.fromstring(z.read(main))
    rels = rels_of(z, main)
    notes = []
    for index, el in enumerate(root.findall("p:sldIdLst/p:sldId", NS)):
        part = rels[el.get(R_ID)][1]
        found = targets(ET.fromstring(z.read(part)), False)
        title = next((i for i, (is_title, _) in enumerate(found) if is_title), None)
        if title is None:
            block(out, "OUTLINE", index, 0x4000, "-", "")
        else:
            block(out, "OUTLINE", index, title, "-", found[title][1])
        bodies = [i for i in range(len(found)) if i != title]
        for n, i in enumerate(bodies):
            block(out, "OUTLINE", index, i, str(n + 1) if len(bodies) > 1 else "-", found[i][1])
        note = ""
        for kind, target in rels_of(z, part).values():
            if kind == "notesSlide":
                found = targets(ET.fromstring(z.read(target)), True)
                note = found[0][1] if found else ""
                break
        notes.append((index, note))
    for index, note in notes:
        block(out, "NOTES", index, 0x8000, "-", note)


def main():
    with open(sys.argv[1]) as f:
        paths = [line.rstrip("\n") for line in f if line.strip()]
    out = []
    for path in paths:
        out.append("PACKAGE " + path)
        lines = []
        try:
            with zipfile.ZipFile(path) as z:
                package(z, lines)
        except Exception as e:  # noqa: BLE001 - the package is refused: the line says why
            lines = ["ERROR " + type(e).__name__]
        out.extend(lines)
    sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8", "surrogatepass"))


if __name__ == "__main__":
    main()
