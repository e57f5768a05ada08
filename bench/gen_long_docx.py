#!/usr/bin/python3
"""The Open XML form of the word processor's benchmark documents: long.docx, long-half.docx and
long-tenth.docx, converted once by LibreOffice (soffice --convert-to docx) from the .doc files
that gen_long_doc.py makes in the same folder, and kept.

    gen_long_docx.py OUTDIR           converts what is missing in OUTDIR (never remakes a file)
    gen_long_docx.py OUTDIR --pages   also converts long.docx to PDF and checks its page count
                                      with pdfinfo against gen_long_doc.py's aim
"""
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "testsupport"))
sys.dont_write_bytecode = True  # keep the source folder clean
import gen_long_doc  # noqa: E402
import libreoffice  # noqa: E402

NAMES = [os.path.splitext(name)[0] for name, _ in gen_long_doc.SIZES]


def make(outdir, check_pages):
    sources = [os.path.join(outdir, n + ".doc") for n in NAMES]
    for s in sources:
        if not os.path.exists(s):
            sys.exit(f"{s} is missing: run `ninja wp_bench_docs` first")
    missing = [s for s, n in zip(sources, NAMES)
               if not os.path.exists(os.path.join(outdir, n + ".docx"))]
    scratch = tempfile.mkdtemp(prefix="ostx-long-docx-")
    try:
        if missing:
            staged = os.path.join(scratch, "out")
            os.makedirs(staged)
            libreoffice.convert(scratch, "docx", staged, missing, seconds=gen_long_doc.SECONDS)
            # Moved in only whole, so that an interrupted run leaves nothing half made.
            for s in missing:
                name = os.path.splitext(os.path.basename(s))[0] + ".docx"
                os.replace(os.path.join(staged, name), os.path.join(outdir, name))
                print("made", os.path.join(outdir, name))
        if check_pages:
            pages = gen_long_doc.page_count(os.path.join(outdir, "long.docx"), scratch)
            print("long.docx: %d pages in LibreOffice (aim %d)" % (pages, gen_long_doc.PAGES))
            if pages != gen_long_doc.PAGES:
                return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3) or (len(sys.argv) == 3 and sys.argv[2] != "--pages"):
        sys.exit(__doc__)
    sys.exit(make(sys.argv[1], len(sys.argv) == 3))
