#!/usr/bin/python3
"""Scripted edits of corpus packages through `ostx slides edit`, saved, then read back here
with zipfile and ElementTree.

usage: check_pptx_edit_corpus.py CORPUS OSTX

Each case copies a deck into a scratch folder, runs one ostx process over its script and
checks the saved package: the edited texts where they belong (a return or a pasted or
replaced paragraph break in a title is a line break, a:br, inside its one paragraph; in a body
it starts a new paragraph), the slide count, every entry that changed parses as XML, and every
entry of the original that no edit touched is byte for byte the original's. One `unzip -t`
over every saved package at the end. Prints each difference and exits 1 when there is one.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
P = "{http://schemas.openxmlformats.org/presentationml/2006/main}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
PR = "{http://schemas.openxmlformats.org/package/2006/relationships}"
DECK = "alterman_security.pptx"
# Parts a text edit of a slide may rewrite besides that slide: the package's lists, the slide's
# relationships (notes made), and notes pages, notes masters and themes it creates.
BOOKKEEPING = ("[Content_Types].xml", "ppt/presentation.xml", "ppt/_rels/presentation.xml.rels")


def paragraphs(shape):
    """The shape's paragraphs, line breaks as vertical tabs."""
    out = []
    body = shape.find(P + "txBody")
    if body is None:
        return out
    for p in body.findall(A + "p"):
        text = ""
        for item in p:
            if item.tag == A + "r" or item.tag == A + "fld":
                t = item.find(A + "t")
                text += t.text or "" if t is not None else ""
            elif item.tag == A + "br":
                text += "\v"
        out.append(text)
    return out


def slide_parts(z):
    """The slide part names in presentation order."""
    pres = ET.fromstring(z.read("ppt/presentation.xml"))
    rels = ET.fromstring(z.read("ppt/_rels/presentation.xml.rels"))
    targets = {r.get("Id"): r.get("Target") for r in rels.iter(PR + "Relationship")}
    names = []
    for sld in pres.iter(P + "sldId"):
        target = targets[sld.get(R + "id")]
        names.append(target.lstrip("/") if target.startswith("/") else "ppt/" + target)
    return names


def shapes(z, part):
    tree = ET.fromstring(z.read(part))
    found = {}
    for sp in tree.iter(P + "sp"):
        ph = sp.find(P + "nvSpPr/" + P + "nvPr/" + P + "ph")
        kind = "other" if ph is None else ph.get("type", "body")
        found.setdefault(kind, []).append(paragraphs(sp))
    return found


def title(z, index):
    s = shapes(z, slide_parts(z)[index])
    return (s.get("title") or s.get("ctrTitle") or [[]])[0]


def bodies(z, index):
    s = shapes(z, slide_parts(z)[index])
    return [p for kind in ("body", "subTitle", "other") for p in s.get(kind, [])]


def notes_text(z, index):
    part = slide_parts(z)[index]
    folder, name = part.rsplit("/", 1)
    rels = ET.fromstring(z.read(folder + "/_rels/" + name + ".rels"))
    for r in rels.iter(PR + "Relationship"):
        if r.get("Type").endswith("/notesSlide"):
            target = os.path.normpath(folder + "/" + r.get("Target"))
            if target not in z.namelist():
                return "<the notes relationship names %s, not in the package>" % target
            return "\r".join("\r".join(p) for p in shapes(z, target).get("body", []))
    return ""


def case_typing(z):
    problems = []
    if not title(z, 0) or not title(z, 0)[0].startswith("Zq1 Government"):
        problems.append("title typing: %r" % title(z, 0))
    if not notes_text(z, 0).startswith("Nq2 "):
        problems.append("notes typing: %r" % notes_text(z, 0))
    if not any("Bq3 the password" in p for b in bodies(z, 1) for p in b):
        problems.append("body typing: %r" % bodies(z, 1))
    return problems


def case_return(z):
    t = title(z, 1)
    return [] if t == ["\vRq4 of Affairs (60 years old now)"] else ["return in a title: %r" % t]


def case_paste(z):
    problems = []
    if title(z, 0)[:1] != ["a\vbGovernment-University Identity Management Opportunities"]:
        problems.append("paste into a title: %r" % title(z, 0))
    # The find selected "You apply": the paste replaces it.
    if not any(b[i:i + 2] == ["a", "b to the application owner for a password"]
               for b in bodies(z, 1) for i in range(len(b))):
        problems.append("paste into a body: %r" % bodies(z, 1))
    return problems


def case_replace(z):
    t = title(z, 0)
    wanted = ["Government-University Identity Management X\vY\vZ"]
    return [] if t == wanted else ["replacement in a title: %r" % t]


def case_insert(z, before):
    old, new = slide_parts(before), slide_parts(z)
    if len(new) != len(old) + 1 or new[:1] + new[2:] != old or new[1] in old:
        return ["inserted slide: %r" % new]
    if title(z, 1) == title(z, 0):
        return ["the inserted slide is a copy"]
    return []


# name, deck, script, check, the slide parts (by index in the original) the script edits,
# expected replies (a line's number and its text)
CASES = [
    ("typing", DECK, "select outline 0 0\ntype Zq1 \nselect notes 0 0\ntype Nq2 \n"
     "find You forget\ntype Bq3\nsave\n", case_typing, (0, 1), {}),
    ("return in a title", DECK, "find Current State\nkey return\ntype Rq4\nsave\n", case_return,
     (1,), {}),
    ("paste", DECK, "clip {clip} a\\rb\nselect outline 0 0\npaste {clip}\nfind You apply\n"
     "paste {clip}\nsave\n", case_paste, (0, 1), {}),
    ("replacement with returns", DECK, "replace-all Opportunities X\\rY\\rZ\nsave\n",
     case_replace, (0,), {1: "replaced 1"}),
    ("demote at level 0 refused", DECK, "find You apply\npossible demote\ndemote\nsave\n", None,
     (), {2: "possible no"}),
    ("slides inserted", DECK, "insert-slide 1\nsave\n", case_insert, (), {}),
]


def main():
    corpus, ostx = sys.argv[1], sys.argv[2]
    folder = os.path.join(corpus, "poi", "slideshow")
    work = tempfile.mkdtemp(prefix="check-pptx-edit-")
    problems = []
    saved = []
    try:
        for number, (name, deck, script, check, edited, replies) in enumerate(CASES):
            original = os.path.join(folder, deck)
            target = os.path.join(work, "case%d.pptx" % number)
            shutil.copyfile(original, target)
            clip = os.path.join(work, "clip%d" % number)
            run = subprocess.run(
                [ostx, "slides", "edit", target, "--scratch", os.path.join(work, "s%d" % number),
                 "--print", "none"], input=script.format(clip=clip), capture_output=True,
                text=True, timeout=120)
            if run.returncode != 0:
                problems.append("%s: ostx failed: %s" % (name, run.stderr.strip()))
                continue
            lines = run.stdout.splitlines()
            for line, reply in replies.items():
                if "%d: %s" % (line, reply) not in lines:
                    problems.append("%s: line %d did not answer %r: %r" % (name, line, reply,
                                                                          lines))
            saved.append(target)
            with zipfile.ZipFile(original) as before, zipfile.ZipFile(target) as after:
                if check is None:
                    # Nothing was edited: the save leaves the file as it was.
                    with open(original, "rb") as a, open(target, "rb") as b:
                        if a.read() != b.read():
                            problems.append("%s: the file changed" % name)
                    continue
                found = check(after, before) if check is case_insert else check(after)
                problems += ["%s: %s" % (name, p) for p in found]
                old = set(before.namelist())
                touched = set(BOOKKEEPING)
                if edited is not None:
                    parts = slide_parts(before)
                    for i in edited:
                        folder_, file_ = parts[i].rsplit("/", 1)
                        touched |= {parts[i], folder_ + "/_rels/" + file_ + ".rels"}
                for entry in after.namelist():
                    data = after.read(entry)
                    changed = entry not in old or data != before.read(entry)
                    if not changed:
                        continue
                    if entry.endswith(".xml") or entry.endswith(".rels"):
                        try:
                            ET.fromstring(data)
                        except ET.ParseError as error:
                            problems.append("%s: %s does not parse: %s" % (name, entry, error))
                    if edited is not None and entry in old and entry not in touched:
                        problems.append("%s: %s changed, no edit touched it" % (name, entry))
                missing = old - set(after.namelist())
                if missing:
                    problems.append("%s: entries gone: %s" % (name, sorted(missing)))
        if saved:
            test = subprocess.run(["unzip", "-tq", os.path.join(work, "case*.pptx")],
                                  capture_output=True, text=True, timeout=120)
            if test.returncode != 0:
                problems.append("unzip -t: " + test.stdout + test.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
