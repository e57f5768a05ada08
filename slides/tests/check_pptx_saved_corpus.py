#!/usr/bin/python3
"""Corpus packages edited through `ostx slides edit` and saved, then read by others: the title
of the first slide typed into, the deck saved; python's zipfile and XML parser read the saved
package (every entry the edit did not touch stored exactly as before, every changed part well
formed, the typed text in the first slide's part); `unzip -t` accepts it; LibreOffice converts
the saved decks to PDF (pdftotext finds the typed text) and to .ppt, which POI's HSLF reads with
the typed title (one soffice run per target, one JVM for the list). A deck whose sixth slide,
with its notes, chart and embedded workbook, is duplicated and saved shows the two slides alike
in LibreOffice's PDF (pdftoppm, ImageMagick's RMSE).

usage: check_pptx_saved_corpus.py CORPUS_DIR POI_CLASSES OSTX
"""
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "testsupport"))
sys.dont_write_bytecode = True
import libreoffice  # noqa: E402

DECKS = ["testPPT.pptx", "themes.pptx", "SampleShow.pptx"]
DUPLICATED = ("aascu.org_hbcu_leadershipsummit_cooper_.pptx", 5)
# The most two renderings of one slide may differ (ImageMagick's normalised RMSE).
ALIKE = 0.01
TYPED = "Edited "
JARS = ["/usr/share/java/poi-scratchpad.jar", "/usr/share/java/poi.jar",
        "/usr/share/java/commons-collections4.jar", "/usr/share/java/commons-io.jar",
        "/usr/share/java/commons-math3.jar", "/usr/share/java/commons-codec.jar"]


def stored(path):
    """name -> (compress type, CRC, compressed size, raw bytes) in directory order."""
    out = {}
    with zipfile.ZipFile(path) as z, open(path, "rb") as f:
        for info in z.infolist():
            f.seek(info.header_offset + 26)
            name_len = int.from_bytes(f.read(2), "little")
            extra_len = int.from_bytes(f.read(2), "little")
            f.seek(info.header_offset + 30 + name_len + extra_len)
            out[info.filename] = (info.compress_type, info.CRC, info.compress_size,
                                  f.read(info.compress_size))
    return out


def alike_pages(pdf, page, scratch):
    """Failures unless pages `page` and `page + 1` of the PDF draw alike."""
    if not os.path.exists(pdf):
        return [f"{pdf}: LibreOffice wrote no PDF"]
    stem = os.path.join(scratch, "page")
    subprocess.run(["pdftoppm", "-png", "-r", "40", "-f", str(page), "-l", str(page + 1), pdf,
                    stem], check=False, capture_output=True, timeout=120)
    pages = sorted(os.path.join(scratch, n) for n in os.listdir(scratch)
                   if n.startswith("page") and n.endswith(".png"))
    if len(pages) != 2:
        return [f"{pdf}: pages {page} and {page + 1} were not drawn ({pages})"]
    compare = subprocess.run(["compare", "-metric", "RMSE", pages[0], pages[1], "null:"],
                             capture_output=True, text=True, timeout=120)
    try:
        rmse = float(compare.stderr.split("(")[1].split(")")[0])
    except (IndexError, ValueError):
        return [f"{pdf}: compare gave {compare.stderr!r}"]
    if rmse > ALIKE:
        return [f"{pdf}: the duplicated slide differs from its original (RMSE {rmse:.4f})"]
    return []


def main():
    corpus, classes, ostx = sys.argv[1], sys.argv[2], sys.argv[3]
    folder = os.path.join(corpus, "poi", "slideshow")
    scratch = tempfile.mkdtemp(prefix="ostx-pptx-saved-")
    failures = []
    try:
        saved = []
        for name in DECKS:
            source = os.path.join(folder, name)
            if not os.path.exists(source):
                failures.append(f"{name}: not in the corpus")
                continue
            deck = os.path.join(scratch, name)
            shutil.copyfile(source, deck)
            work = os.path.join(scratch, "work-" + name)
            os.makedirs(work)
            run = subprocess.run([ostx, "slides", "edit", deck, "--scratch", work, "--print",
                                  "none"],
                                 input=f"select outline 0 0\ntype {TYPED}\nsave\n",
                                 capture_output=True, text=True, timeout=60)
            if run.returncode != 0:
                failures.append(f"{name}: ostx slides edit failed: {run.stderr}{run.stdout}")
                continue
            before, after = stored(source), stored(deck)
            if list(before) != [n for n in after if n in before]:
                failures.append(f"{name}: the entries' order changed")
            changed = [n for n in before if n in after and before[n] != after[n]]
            for n in changed:
                if n.endswith(".xml") or n.endswith(".rels"):
                    try:
                        with zipfile.ZipFile(deck) as z:
                            ET.fromstring(z.read(n))
                    except ET.ParseError as e:
                        failures.append(f"{name}: {n} is not well formed: {e}")
            with zipfile.ZipFile(deck) as z:
                slides = [n for n in changed if n.startswith("ppt/slides/slide")]
                if len(slides) != 1:
                    failures.append(f"{name}: changed slides {slides}")
                elif TYPED.strip() not in z.read(slides[0]).decode("utf-8", "replace"):
                    failures.append(f"{name}: {slides[0]} lacks the typed text")
            unexpected = [n for n in changed if not n.startswith("ppt/slides/slide")]
            if unexpected:
                failures.append(f"{name}: entries no edit touched changed: {unexpected}")
            test = subprocess.run(["unzip", "-tq", deck], capture_output=True, text=True)
            if test.returncode != 0:
                failures.append(f"{name}: unzip -t: {test.stdout}{test.stderr}")
            saved.append(deck)

        duplicated = None
        name, index = DUPLICATED
        source = os.path.join(folder, name)
        if not os.path.exists(source):
            failures.append(f"{name}: not in the corpus")
        else:
            deck = os.path.join(scratch, "duplicated.pptx")
            shutil.copyfile(source, deck)
            work = os.path.join(scratch, "work-duplicated")
            os.makedirs(work)
            run = subprocess.run([ostx, "slides", "edit", deck, "--scratch", work, "--print",
                                  "none"],
                                 input=f"duplicate-slide {index}\nsave\n", capture_output=True,
                                 text=True, timeout=120)
            if run.returncode != 0:
                failures.append(f"{name}: duplicating slide {index + 1} failed: "
                                f"{run.stderr}{run.stdout}")
            else:
                duplicated = deck
                saved.append(deck)

        if saved:
            pdf = os.path.join(scratch, "pdf")
            ppt = os.path.join(scratch, "ppt")
            os.makedirs(pdf)
            os.makedirs(ppt)
            libreoffice.convert(scratch, "pdf", pdf, saved, seconds=300)
            libreoffice.convert(scratch, "ppt", ppt, saved, seconds=300)
            converted = []
            if duplicated:
                failures += alike_pages(os.path.join(pdf, "duplicated.pdf"), index + 1, scratch)
            for deck in saved:
                if deck == duplicated:
                    continue
                stem = os.path.splitext(os.path.basename(deck))[0]
                text = subprocess.run(["pdftotext", os.path.join(pdf, stem + ".pdf"), "-"],
                                      capture_output=True, text=True).stdout
                if TYPED.strip() not in text:
                    failures.append(f"{stem}: LibreOffice's PDF lacks the typed text")
                converted.append(os.path.join(ppt, stem + ".ppt"))
            poi = subprocess.run(["/usr/bin/java", "-cp", ":".join([classes] + JARS),
                                  "PoiSlideTitles"] + converted,
                                 capture_output=True, text=True, timeout=300)
            for path in converted:
                at = poi.stdout.find("file\t" + path + "\n")
                block = poi.stdout[at:poi.stdout.find("\nfile\t", at + 1)] if at >= 0 else ""
                if "refused\t" in block or TYPED.strip() not in block:
                    failures.append(f"{path}: POI's HSLF does not read the typed title: "
                                    f"{block[:300]}{poi.stderr[-300:]}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for f in failures:
        print(f)
    print(f"{len(DECKS)} decks, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
