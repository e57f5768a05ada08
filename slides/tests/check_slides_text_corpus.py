#!/usr/bin/python3
"""What the engine's interface reads of presentation packages, against two outside readings.

Mode "python": every corpus package (.pptx, .ppsx, .pptm) that opens through `ostx slides info`
(several files a run): its slide count, each slide's title, the outline view's text (`ostx
slides text`) and the notes view's text (`ostx slides text --view notes`) equal the plain
reading of the same placeholders with zipfile and xml.etree (pptx_text_reference.py): the
outline text is the blocks' texts one after another, a slide without a title block giving an
empty line; the notes text is each slide's notes body, an empty line for a slide without one.
Packages python cannot read must be refused by ostx with a code too.

Mode "poi": ten named decks converted to .ppt by one LibreOffice run, read by one JVM with POI's
HSLF (PoiSlideTitles): each conversion's slide count, titles and notes equal what `ostx slides
info` and `ostx slides notes` give for the package, normalised: paragraph marks, line breaks,
tabs, no-break spaces and runs of white space as one space, trimmed.

usage: check_slides_text_corpus.py python CORPUS_DIR OSTX
       check_slides_text_corpus.py poi CORPUS_DIR POI_CLASSES OSTX
"""
import os
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "ostx", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "testsupport"))
import check_slides_corpus as slides  # noqa: E402
import libreoffice  # noqa: E402
import ostx_batches  # noqa: E402
import pptx_text_reference as reference  # noqa: E402

TIMEOUT = 120
PACKAGES = (".pptx", ".ppsx", ".pptm")
# Decks whose every title LibreOffice's .ppt export keeps as a title placeholder (in aptia,
# themes, alterman_security, 60810 and customGeo some become plain text, which POI then reads
# as no title at all).
POI_DECKS = ["with_japanese.pptx", "SampleShow.pptx", "WithMaster.pptx", "present1.pptx",
             "testPPT.pptx", "2411-Performance_Up.pptx", "45541_Header.pptx",
             "ececapstonespring2012.pptx", "backgrounds.pptx", "tika-2605.pptx"]


def packages(corpus):
    found = []
    for folder, _, names in os.walk(corpus):
        for name in names:
            if name.lower().endswith(PACKAGES) and "password" not in name.lower():
                found.append(os.path.join(folder, name))
    return sorted(found)


def unescape_block(text):
    """The reference's block text: its escapes undone."""
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append({"r": "\r", "v": "\v", "t": "\t", "n": "\n", "\\": "\\"}
                       .get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def reading(path):
    """(slide count, titles, outline text, notes text) as the view text prints them, or None
    when python cannot read the package."""
    lines = []
    try:
        with zipfile.ZipFile(path) as z:
            reference.package(z, lines)
    except Exception:  # noqa: BLE001 - a package python refuses
        return None
    titles, outline, notes = {}, [], []
    for line in lines:
        kind, slide, block, _, _, text = (line.split(" ", 5) + [""])[:6]
        text = unescape_block(text)
        if kind == "OUTLINE":
            if int(slide) not in titles:
                # The title block comes first; without one the block is the empty title.
                titles[int(slide)] = "" if int(block) == 0x4000 else text[:-1]
            outline.append(text if text else "\r")
        else:
            notes.append(text if text else "\r")
    count = len(titles)
    return count, [titles[i] for i in range(count)], view_text("".join(outline)), \
        view_text("".join(notes))


def view_text(text):
    """A flattened text as `ostx slides text` prints it."""
    out = text.replace("\r", "\n").replace("\v", "\\v")
    return out if not out or out.endswith("\n") else out + "\n"


def by_file(command, files):
    return {r.path: r for r in ostx_batches.file_runs(
        ostx_batches.run_files(command, files, TIMEOUT))}


def check_python(corpus, ostx):
    files = packages(corpus)
    if len(files) < 50:
        print("too few packages in %s" % corpus)
        return 1
    failures = []
    info = by_file([ostx, "slides", "info"], files)
    opened = [p for p in files if not info[p].crash and not info[p].errors]
    outline = by_file([ostx, "slides", "text"], opened)
    notes = by_file([ostx, "slides", "text", "--view", "notes"], opened)
    compared = 0
    for path in files:
        run = info[path]
        if run.crash:
            failures.append("%s: %s" % (path, run.crash))
            continue
        want = reading(path)
        if run.errors:
            if slides.first_code(run.errors) is None:
                failures.append("%s: refused without a code" % path)
            elif want is not None:
                # Damaged packages python still reads are listed, not failed: the model's
                # refusal codes are checked by the open check.
                print("%s: refused %s, python reads it" %
                      (path, slides.first_code(run.errors)))
            continue
        if want is None:
            failures.append("%s: opened, python cannot read it" % path)
            continue
        compared += 1
        count, titles, outline_text, notes_text = want
        _, our_count, our_titles = slides.our_info(run.out)
        if our_count != count:
            failures.append("%s: %s slides, python %d" % (path, our_count, count))
            continue
        for i, (ours, theirs) in enumerate(zip(our_titles, titles)):
            if ours != theirs:
                failures.append("%s: slide %d title %r, python %r" % (path, i, ours, theirs))
        for name, runs, text in (("outline", outline, outline_text),
                                 ("notes", notes, notes_text)):
            got = runs[path]
            if got.crash or got.errors:
                failures.append("%s: %s view: %s" % (path, name, got.crash or got.errors))
                continue
            ours = got.out.decode("utf-8", "surrogateescape")
            if ours != text:
                at = next((i for i, (a, b) in enumerate(zip(ours, text)) if a != b),
                          min(len(ours), len(text)))
                failures.append("%s: %s text differs at %d: %r, python %r" %
                                (path, name, at, ours[max(at - 20, 0):at + 40],
                                 text[max(at - 20, 0):at + 40]))
    print("%d packages, %d compared with python" % (len(files), compared))
    for failure in failures:
        print(failure)
    return 1 if failures or compared < 40 else 0


def check_poi(corpus, classes, ostx):
    decks = [os.path.join(corpus, "poi", "slideshow", name) for name in POI_DECKS]
    missing = [d for d in decks if not os.path.exists(d)]
    if missing:
        print("missing decks: %s" % missing)
        return 1
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        converted = os.path.join(scratch, "ppt")
        os.makedirs(converted)
        libreoffice.convert(scratch, "ppt", converted, decks, seconds=240)
        ppts = [os.path.join(converted, os.path.splitext(os.path.basename(d))[0] + ".ppt")
                for d in decks]
        poi = slides.poi_slides(classes, ppts)
    info = by_file([ostx, "slides", "info"], decks)
    notes = by_file([ostx, "slides", "notes"], decks)
    for deck, ppt in zip(decks, ppts):
        name = os.path.basename(deck)
        if info[deck].crash or info[deck].errors or notes[deck].errors:
            failures.append("%s: %s" % (name, info[deck].crash or info[deck].errors or
                                        notes[deck].errors))
            continue
        peer = poi.get(ppt)
        if peer is None or peer["count"] is None:
            failures.append("%s: POI cannot read LibreOffice's conversion" % name)
            continue
        _, count, titles = slides.our_info(info[deck].out)
        ours_notes = slides.our_notes(notes[deck].out)
        if count != peer["count"] or len(ours_notes) != count:
            failures.append("%s: %s slides (%d notes), POI %d" %
                            (name, count, len(ours_notes), peer["count"]))
            continue
        for i, (title, note) in enumerate(peer["slides"]):
            if slides.normalise(titles[i] or "") != slides.normalise(title):
                failures.append("%s: slide %d title %r, POI %r" % (name, i, titles[i], title))
            if slides.normalise(ours_notes[i]) != slides.normalise(note):
                failures.append("%s: slide %d notes %r, POI %r" %
                                (name, i, ours_notes[i][:80], note[:80]))
    print("%d decks compared with POI's reading of LibreOffice's conversions" % len(decks))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "python":
        return check_python(sys.argv[2], sys.argv[3])
    if len(sys.argv) == 5 and sys.argv[1] == "poi":
        return check_poi(sys.argv[2], sys.argv[3], sys.argv[4])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
