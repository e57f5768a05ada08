#!/usr/bin/python3
"""The word processor's benchmark documents: long.doc and a tenth and a half of it.

Plain paragraphs of 20 to 120 words drawn from a fixed word list by a fixed-seed mix, written
as UTF-8 text (one paragraph a line) and converted once by LibreOffice's text import to .doc.
The full document has PARAGRAPHS paragraphs, as many as LibreOffice lays out on PAGES pages;
long-half.doc and long-tenth.doc hold the first half and the first tenth of them.

    gen_long_doc.py OUTDIR            makes what is missing in OUTDIR (kept; never remade)
    gen_long_doc.py OUTDIR --pages    also converts long.doc to PDF and checks its page count
                                      with pdfinfo (poppler-utils)
    gen_long_doc.py --text N OUT.txt  writes the first N paragraphs as text only
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "testsupport"))
sys.dont_write_bytecode = True  # keep the source folder clean
import libreoffice  # noqa: E402

SEED = 20261213
MASK = 0xFFFFFFFF
PARAGRAPHS = 6420
PAGES = 591
# (name, paragraphs) of each document made.
SIZES = (("long.doc", PARAGRAPHS), ("long-half.doc", PARAGRAPHS // 2),
         ("long-tenth.doc", PARAGRAPHS // 10))
# A conversion of the full text takes LibreOffice a while on a busy machine.
SECONDS = 600

# Everyday words of varied length, a few with letters outside ASCII so that the text takes both
# 8- and 16-bit pieces' paths in a reader.
WORDS = """
the of and to in is was for on that with as by at from it an be this are or his which had
not but have were they one all their there been has more when would who will some time
other into two its than only these may first then made any over new such like after could
also most those work year long part each under what through well between being both much
before where way three down must many even back should people same because said while
state world still might house small during since often little public water place later early
high number found given against until second however large among without order never school
river group common city light power great within whole family street mountain village garden
morning evening window letter market bridge harbour island forest meadow orchard lantern
season weather journey country history question answer reason example picture paper
document chapter margin column printer keyboard measure balance pattern surface distance
café naïve façade résumé déjà über straße fiancée jalapeño coöperate
""".split()


def mix(n):
    """A 32-bit integer mix of n and the seed (the same one gen_sheet_workload.py uses)."""
    h = (n * 2654435761 + SEED) & MASK
    h ^= h >> 15
    h = (h * 2246822519) & MASK
    h ^= h >> 13
    h = (h * 3266489917) & MASK
    h ^= h >> 16
    return h


def paragraph(index):
    """Paragraph `index`: 20 to 120 words in sentences of 4 to 18 words, each sentence starting
    with a capital and ending with a full stop; a comma now and then."""
    base = index * 1009
    count = 20 + mix(base) % 101
    words = []
    left = 0
    for i in range(count):
        h = mix(base + 1 + i)
        word = WORDS[h % len(WORDS)]
        if left == 0:
            word = word[0].upper() + word[1:]
            left = 4 + (h >> 8) % 15
        left -= 1
        if left == 0 or i == count - 1:
            word += "."
            left = 0
        elif (h >> 16) % 11 == 0:
            word += ","
        words.append(word)
    return " ".join(words)


def write_text(count, path):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        for i in range(count):
            f.write(paragraph(i))
            f.write("\n")


def convert(texts, outdir, scratch):
    """Converts each .txt of texts to .doc in outdir with LibreOffice's UTF-8 text import."""
    libreoffice.convert(scratch, "doc", outdir, texts, infilter="Text (encoded):UTF8,LF,,,",
                        seconds=SECONDS)


def page_count(doc, scratch):
    """The pages LibreOffice lays doc out on (its PDF's page count as pdfinfo reads it)."""
    if shutil.which("pdfinfo") is None:
        sys.exit("pdfinfo is missing: apt-get install poppler-utils")
    libreoffice.convert(scratch, "pdf", scratch, [doc], seconds=SECONDS)
    pdf = os.path.join(scratch, os.path.splitext(os.path.basename(doc))[0] + ".pdf")
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
    for line in info.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    sys.exit("pdfinfo gave no page count for " + pdf)


def make(outdir, check_pages):
    os.makedirs(outdir, exist_ok=True)
    missing = [(name, n) for name, n in SIZES if not os.path.exists(os.path.join(outdir, name))]
    scratch = tempfile.mkdtemp(prefix="ostx-long-doc-")
    try:
        if missing:
            texts = []
            for name, n in missing:
                text = os.path.join(scratch, os.path.splitext(name)[0] + ".txt")
                write_text(n, text)
                texts.append(text)
            staged = os.path.join(scratch, "out")
            os.makedirs(staged)
            convert(texts, staged, scratch)
            # Moved in only whole, so that an interrupted run leaves nothing half made.
            for name, _ in missing:
                os.replace(os.path.join(staged, name), os.path.join(outdir, name))
                print("made", os.path.join(outdir, name))
        if check_pages:
            pages = page_count(os.path.join(outdir, "long.doc"), scratch)
            print("long.doc: %d pages in LibreOffice (aim %d)" % (pages, PAGES))
            if pages != PAGES:
                return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "--text":
        write_text(int(argv[2]), argv[3])
        return 0
    if len(argv) in (2, 3) and not argv[1].startswith("-"):
        if len(argv) == 3 and argv[2] != "--pages":
            sys.exit(__doc__)
        return make(argv[1], len(argv) == 3)
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
