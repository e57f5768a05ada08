#!/usr/bin/python3
"""The word processor's numbered-list benchmark documents: numbered-N.doc and unnumbered-N.doc
for each N of SIZES.

numbered-N.doc holds one numbered list of N items (every tenth item has two items of a second
level under it); unnumbered-N.doc holds the same paragraphs with no list, the floor beside it.
Written as HTML and converted once by LibreOffice to .doc.

    gen_numbered_doc.py OUTDIR     makes what is missing in OUTDIR (kept; never remade)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "testsupport"))
sys.dont_write_bytecode = True  # keep the source folder clean
import libreoffice  # noqa: E402

SIZES = (1000, 5000, 10000)
SECONDS = 900


def write_html(count, numbered, path):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("<html><body>\n")
        if numbered:
            f.write("<ol>\n")
        i = 0
        while i < count:
            item = "Item %d of the long list, a line of text." % i
            sub = i % 10 == 9 and i + 2 < count
            if numbered:
                f.write("<li>%s" % item)
                if sub:
                    f.write("<ol><li>Sub item %d.</li><li>Sub item %d.</li></ol>" % (i + 1, i + 2))
                f.write("</li>\n")
            else:
                f.write("<p>%s</p>\n" % item)
                if sub:
                    f.write("<p>Sub item %d.</p><p>Sub item %d.</p>\n" % (i + 1, i + 2))
            i += 3 if sub else 1
        if numbered:
            f.write("</ol>\n")
        f.write("</body></html>\n")


def make(outdir):
    wanted = [("%s-%d" % (kind, n), n, kind == "numbered") for n in SIZES for kind in ("numbered", "unnumbered")]
    libreoffice.make_from_html(outdir, wanted, write_html, "ostx-numbered-doc-", seconds=SECONDS)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(make(sys.argv[1]))
