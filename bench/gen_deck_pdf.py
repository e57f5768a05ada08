#!/usr/bin/python3
"""The PDF viewer benchmarks' files: LibreOffice's PDF export of the presentation benchmark
decks deck-50 and deck-500 (the slides gen_deck.py writes), made in one soffice run.

    gen_deck_pdf.py OUTDIR      makes what is missing in OUTDIR (kept; never remade)
"""
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "testsupport"))
sys.dont_write_bytecode = True  # keep the source folder clean
import gen_deck  # noqa: E402
import libreoffice  # noqa: E402

SIZES = (("deck-50", 50), ("deck-500", 500))
SECONDS = 900


def main(argv):
    if len(argv) != 2 or argv[1].startswith("-"):
        sys.exit(__doc__)
    outdir = argv[1]
    os.makedirs(outdir, exist_ok=True)
    missing = [(name, n) for name, n in SIZES
               if not os.path.exists(os.path.join(outdir, name + ".pdf"))]
    if not missing:
        return
    scratch = tempfile.mkdtemp(prefix="ostx-deck-pdf-")
    try:
        sources = []
        for name, n in missing:
            source = os.path.join(scratch, name + ".fodp")
            gen_deck.write_fodp(source, n)
            sources.append(source)
        staged = os.path.join(scratch, "pdf")
        os.makedirs(staged)
        libreoffice.convert(scratch, "pdf:impress_pdf_Export", staged, sources, seconds=SECONDS)
        # Moved in only whole, so that an interrupted run leaves nothing half made.
        for name, _ in missing:
            os.replace(os.path.join(staged, name + ".pdf"), os.path.join(outdir, name + ".pdf"))
            print("made", os.path.join(outdir, name + ".pdf"))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv)
