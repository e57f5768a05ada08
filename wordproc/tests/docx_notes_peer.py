#!/usr/bin/python3
"""For each .docx given: the text of its footnotes, comments and endnotes entries, in the order
the main text references them, as lxml reads the w:t elements (white space removed). One line
per story: NAME<TAB>STORY<TAB>TEXT; a package that cannot be read prints nothing."""
import sys
import zipfile

from lxml import etree

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
STORIES = [("footnotes", "footnoteReference", "footnote"),
           ("comments", "commentReference", "comment"),
           ("endnotes", "endnoteReference", "endnote")]


def part(z, suffix):
    for n in z.namelist():
        if n.startswith("word/") and n.endswith(suffix):
            return etree.fromstring(z.read(n))
    return None


for path in sys.argv[1:]:
    try:
        z = zipfile.ZipFile(path)
        doc = etree.fromstring(z.read("word/document.xml"))
    except Exception:
        continue
    for story, ref, entry in STORIES:
        ids = [r.get(W + "id") for r in doc.iter(W + ref)]
        root = part(z, "/" + story + ".xml")
        text = []
        if root is not None:
            entries = {e.get(W + "id"): e for e in root.iter(W + entry)
                       if e.get(W + "type") not in ("separator", "continuationSeparator")}
            seen = set()
            for i in ids:
                if i in seen or i not in entries:
                    continue
                seen.add(i)
                for t in entries[i].iter(W + "t"):
                    text.append("".join((t.text or "").split()))
        print("%s\t%s\t%s" % (path, story, "".join(text)))
