#!/usr/bin/python3
"""The word processor's list benchmark documents: lists-N.doc and plain-N.doc for each N of
SIZES.

lists-N.doc holds N lists of one item each, every list followed by a plain paragraph, so that
each list starts after all the paragraphs before it; plain-N.doc holds the same 2N paragraphs
with no list, the floor beside it. Written as HTML (one <ol> a list) and converted once by
LibreOffice to .doc, which gives every <ol> its own list.

    gen_list_doc.py OUTDIR     makes what is missing in OUTDIR (kept; never remade)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "testsupport"))
sys.dont_write_bytecode = True  # keep the source folder clean
import libreoffice  # noqa: E402

SIZES = (500, 2000, 8000)
SECONDS = 600


def write_html(count, lists, path):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("<html><body>\n")
        for i in range(count):
            item = "Item %d, the only one of its list." % i
            if lists:
                f.write("<ol><li>%s</li></ol>\n" % item)
            else:
                f.write("<p>%s</p>\n" % item)
            f.write("<p>A plain paragraph after list %d.</p>\n" % i)
        f.write("</body></html>\n")


def make(outdir):
    wanted = [("%s-%d" % (kind, n), n, kind == "lists") for n in SIZES for kind in ("lists", "plain")]
    libreoffice.make_from_html(outdir, wanted, write_html, "ostx-list-doc-", seconds=SECONDS)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(make(sys.argv[1]))
