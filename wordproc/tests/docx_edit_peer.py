#!/usr/bin/python3
"""Checks a .docx saved after edits against its original and what the edits should show.

Usage: docx_edit_peer.py ORIGINAL EDITED EXPECTATIONS.json

The saved package must pass `unzip -t`, every XML entry must parse in lxml, every entry the edits
did not touch must hold the original's bytes, and python3-docx must read the expected run,
paragraph, hyperlink and bookmark properties. Each failure is printed; the exit status is 1 when
any was found.
"""
import json
import subprocess
import sys
import zipfile

import docx
from docx.shared import Length
from lxml import etree

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"

failures = []


def fail(message):
    failures.append(message)


def twips(length):
    return None if length is None else round(Length(length).twips)


def check_package(original, edited, touched):
    test = subprocess.run(["unzip", "-t", edited], capture_output=True, text=True)
    if test.returncode != 0:
        fail("unzip -t: " + test.stdout + test.stderr)
    with zipfile.ZipFile(original) as a, zipfile.ZipFile(edited) as b:
        names = set(b.namelist())
        for name in b.namelist():
            if name.endswith(".xml") or name.endswith(".rels"):
                try:
                    etree.fromstring(b.read(name))
                except etree.XMLSyntaxError as e:
                    fail("%s does not parse: %s" % (name, e))
        for name in a.namelist():
            if name not in names:
                fail("entry %s is gone" % name)
            elif name not in touched and a.read(name) != b.read(name):
                fail("entry %s changed though no edit touched it" % name)


def run_facts(run):
    font = run.font
    color = None
    if font.color is not None and font.color.type is not None and font.color.rgb is not None:
        color = str(font.color.rgb)
    return {
        "bold": font.bold,
        "italic": font.italic,
        "size": None if font.size is None else font.size.pt,
        "color": color,
        "font": font.name,
    }


def check_runs(document, expected):
    runs = [r for p in document.paragraphs for r in p.runs]
    for want in expected:
        found = [r for r in runs if want["text"] in r.text]
        if not found:
            fail("no run holds %r (runs: %r)" % (want["text"], [r.text for r in runs]))
            continue
        facts = run_facts(found[0])
        for key, value in want.items():
            if key != "text" and facts.get(key) != value:
                fail("run %r: %s is %r, not %r" % (want["text"], key, facts.get(key), value))


def check_paragraphs(document, expected):
    for want in expected:
        found = [p for p in document.paragraphs if want["contains"] in p.text]
        if not found:
            fail("no paragraph holds %r" % want["contains"])
            continue
        p = found[0]
        f = p.paragraph_format
        numbering = p._p.find(W + "pPr/" + W + "numPr")
        def enum_name(value):
            return None if value is None else str(value).split(".")[-1].split(" ")[0]

        facts = {
            "style": lambda: p.style.name if p.style is not None else None,
            "alignment": lambda: enum_name(f.alignment),
            "left_indent": lambda: twips(f.left_indent),
            "first_line_indent": lambda: twips(f.first_line_indent),
            "space_before": lambda: twips(f.space_before),
            "space_after": lambda: twips(f.space_after),
            "line_spacing_rule": lambda: enum_name(f.line_spacing_rule),
            "line_spacing": lambda: twips(f.line_spacing)
            if isinstance(f.line_spacing, Length) else f.line_spacing,
            "numbered": lambda: numbering is not None,
        }
        for key, value in want.items():
            if key == "contains":
                continue
            got = facts[key]()
            if got != value:
                fail("paragraph %r: %s is %r, not %r" % (want["contains"], key, got, value))


def check_links_and_marks(document, expected):
    body = document.element.body
    instructions = "".join(t.text or "" for t in body.iter(W + "instrText"))
    targets = [instructions]
    for link in body.iter(W + "hyperlink"):
        rid = link.get("{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id")
        if rid and rid in document.part.rels:
            targets.append(document.part.rels[rid].target_ref)
    for address in expected.get("hyperlinks", []):
        if not any(address in t for t in targets):
            fail("no hyperlink to %s (instructions %r)" % (address, instructions))
    names = [b.get(W + "name") for b in body.iter(W + "bookmarkStart")]
    for name in expected.get("bookmarks", []):
        if name not in names:
            fail("no bookmark %s (bookmarks %r)" % (name, names))
    text = "\n".join(p.text for p in document.paragraphs)
    for piece in expected.get("text", []):
        if piece not in text:
            fail("python3-docx text lacks %r" % piece)


def main():
    original, edited, expectations = sys.argv[1:4]
    with open(expectations, encoding="utf-8") as f:
        expected = json.load(f)
    check_package(original, edited, set(expected.get("touched", [])))
    document = docx.Document(edited)
    check_runs(document, expected.get("runs", []))
    check_paragraphs(document, expected.get("paragraphs", []))
    check_links_and_marks(document, expected)
    for message in failures:
        print(message)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
