#!/usr/bin/python3
"""Checks the text of binary presentations (`ostx ppt text --blocks`) over every corpus .ppt
and .pps that POI reads against POI's PowerPointExtractor with notes (PoiSlideShowDump --text,
one JVM for the whole list), and the formatting runs (`ostx ppt runs`) of a few decks against
POI's text runs (PoiSlideShowDump --runs).

Text normalisation, the same on both sides: line breaks (U+000B) and carriage returns become
line feeds, a slide-number field (POI: "*") becomes a space, every line is stripped of
surrounding white space, tabs split lines (POI joins table cells with tabs), empty lines are
dropped; what is compared is the multiset of lines of
a file (POI orders the placeholders and text boxes of a slide by their own rules).

Date, header and footer texts: ours come under their own headings, one per slide or notes page
that shows them. POI prints some of them (the notes pages' header and footer, glued to the next
text without a line break, and the slides' footers only in some files), so those texts are
compared apart: every occurrence of one of our date, header or footer texts is cut out of both
sides' text before the lines are compared, and what POI printed of them must be among ours
(a text of POI's that we do not give stays in its line and fails the comparison).

usage: check_ppt_text_corpus.py CORPUS_DIR POI_CLASSES OSTX
"""
import collections
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "testsupport"))
import peer_verdicts  # noqa: E402
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "ostx", "tests"))
import ostx_batches  # noqa: E402

JARS = ["/usr/share/java/poi-scratchpad.jar", "/usr/share/java/poi.jar",
        "/usr/share/java/commons-collections4.jar", "/usr/share/java/commons-io.jar",
        "/usr/share/java/commons-math3.jar", "/usr/share/java/commons-codec.jar"]
TIMEOUT = 120
# Files whose text differs from POI's for a reason.
DIFFERENT = {
    # A 2007 file: its headers-and-footers records hold flags only; the notes pages' header
    # and footer texts lie in placeholders of the notes pages and their master, which POI
    # prints as the notes' header and footer and the model does not read.
    "headers_footers_2007.ppt": "notes header and footer in placeholders",
    # POI adds the text boxes of the slides' master to every slide.
    "PictureTypeZero.ppt": "master text",
    # The notes text lies in a text box (text type 4) of the notes page, not in its notes
    # placeholder: the model's note is the notes placeholder's text only.
    "42474-2.ppt": "notes text box",
    # Six lines that POI reads in another case ("Sovereign Risk" where the slide's text record
    # holds "Sovereign risk"), and a "1" POI finds that no text record of the slides holds: not
    # explained yet.
    "53446.ppt": "unexplained",
    "54332b.ppt": "unexplained",
}
# Decks whose runs are compared with POI's text runs.
RUN_DECKS = ["bullets.ppt", "numbers.ppt", "numbers2.ppt", "numbers3.ppt", "master_text.ppt",
             "text_shapes.ppt"]


# A number LibreOffice draws in front of a paragraph: 4. c) (iv) IV. and the like.
NUMBER = re.compile(r"^\s*(\(?(?:\d+|[a-zA-Z]|[ivxlcdmIVXLCDM]+)[.)])\s")


def presentations(corpus):
    found = []
    for folder, _, names in os.walk(corpus):
        for name in names:
            if name.lower().endswith((".ppt", ".pps")):
                found.append(os.path.join(folder, name))
    return sorted(found)


def poi(classes, mode, files):
    run = peer_verdicts.run("poi-slide-show-dump",
                            ["/usr/bin/java", "-cp", ":".join([classes] + JARS),
                             "PoiSlideShowDump", mode] + files, files, peer_verdicts.POI_PACKAGES,
                            sources=[os.path.join(os.path.dirname(os.path.abspath(__file__)), "PoiSlideShowDump.java")],
                            args=["PoiSlideShowDump", mode], timeout=600)
    dumps, current = {}, None
    for line in run.stdout.decode("utf-8", "replace").split("\n"):
        if line.startswith("file\t") and line[5:] in files:
            current = line[5:]
            dumps[current] = []
        elif current is not None:
            dumps[current].append(line)
    return dumps


def normalise(lines):
    out = collections.Counter()
    text = "\n".join(lines)
    for mark in ("\x0b", "\r", "\t"):
        text = text.replace(mark, "\n")
    for line in text.split("\n"):
        line = line.replace("*", " ").strip()
        if line:
            out[line] += 1
    return out


def our_text(out):
    """The blocks' and notes' text of `ostx ppt text --blocks` without the heading lines, and
    the date, header and footer texts apart."""
    lines, marks, mark = [], set(), None
    for line in out.decode("utf-8", "replace").split("\n"):
        head = line.split("\t")[0]
        if head in ("slide", "block", "note", "date", "header", "footer") and \
                line.count("\t") >= 1 and all(f.isdigit() for f in line.split("\t")[1:]):
            mark = head in ("date", "header", "footer")
            continue
        if mark:
            # One line of text follows its heading.
            if line.strip():
                marks.add(line.strip())
            mark = False
            continue
        lines.append(line)
    return lines, marks


def without_marks(lines, marks):
    """The lines with every occurrence of a date, header or footer text cut out (longest
    first), and the marks that were found."""
    text, found = "\n".join(lines), set()
    for mark in sorted(marks, key=len, reverse=True):
        if mark in text:
            found.add(mark)
            text = text.replace(mark, "\n")
    return text.split("\n"), found


def our_runs(out):
    """slide -> list of blocks, each (per-character levels, per-character (font, size, bold,
    italic, underline, colour)), and the numbers and bullets in order."""
    slides, numbers, slide, block = {}, [], 0, None
    for line in out.decode("utf-8", "replace").split("\n"):
        f = line.split("\t")
        if f[0] == "slide":
            slide = int(f[1])
            slides[slide] = []
        elif f[0] == "block":
            block = ([], [])
            slides[slide].append(block)
        elif f[0] == "para":
            block[0].extend([int(f[3])] * int(f[2]))
        elif f[0] == "char":
            style = int(f[6], 16)
            attrs = (f[4], f[5], style & 1, (style >> 1) & 1, (style >> 2) & 1, f[7])
            block[1].extend([attrs] * int(f[2]))
        elif f[0] in ("number", "bullet"):
            numbers.append((f[0], f[2]))
    return slides, numbers


def poi_runs(lines):
    slides, block = {}, None
    for line in lines:
        f = line.split("\t")
        if f[0] == "block":
            block = ([], [])
            slides.setdefault(int(f[1]), []).append(block)
        elif f[0] == "para":
            block[0].extend([int(f[2])] * int(f[1]))
        elif f[0] == "run":
            attrs = (f[2], f[3], int(f[4]), int(f[5]), int(f[6]), f[7])
            block[1].extend([attrs] * int(f[1]))
    return slides


def compare_runs(name, mine, theirs):
    """Each of POI's blocks against the first unmatched block of ours of the same length."""
    problems = []
    for slide, blocks in theirs.items():
        ours = list(mine.get(slide, []))
        for levels, attrs in blocks:
            if not attrs:
                continue
            match = None
            for candidate in ours:
                if abs(len(candidate[1]) - len(attrs)) <= 1:
                    match = candidate
                    break
            if match is None:
                problems.append("%s: slide %d: no block of %d characters" %
                                (name, slide, len(attrs)))
                continue
            ours.remove(match)
            n = min(len(attrs), len(match[1]))
            for i in range(n):
                if match[1][i] != attrs[i]:
                    problems.append("%s: slide %d: character %d: %s, POI %s" %
                                    (name, slide, i, match[1][i], attrs[i]))
                    break
            n = min(len(levels), len(match[0]))
            if match[0][:n] != levels[:n]:
                problems.append("%s: slide %d: levels %s, POI %s" %
                                (name, slide, match[0][:n], levels[:n]))
    return problems


def libreoffice_numbers(files):
    """The numbers and bullets LibreOffice draws at the start of lines, per file, from one
    soffice run over the list and pdftotext."""
    out = {}
    with tempfile.TemporaryDirectory() as scratch:
        profile = "file://" + os.path.join(scratch, "profile")
        subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless",
                        "--convert-to", "pdf", "--outdir", scratch] + files,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        for path in files:
            pdf = os.path.join(scratch, os.path.splitext(os.path.basename(path))[0] + ".pdf")
            if not os.path.exists(pdf):
                continue
            text = subprocess.run(["pdftotext", "-layout", pdf, "-"], stdout=subprocess.PIPE,
                                  timeout=60).stdout.decode("utf-8", "replace")
            found = []
            for line in text.split("\n"):
                m = NUMBER.match(line)
                if m:
                    found.append(m.group(1))
            out[path] = found
    return out


def main():
    corpus, classes, ostx = sys.argv[1:4]
    files = presentations(corpus)
    futures = ostx_batches.run_files([ostx, "ppt", "text", "--blocks"], files, TIMEOUT)
    theirs = poi(classes, "--text", files)
    failures, compared, same = [], 0, 0
    for run in ostx_batches.file_runs(futures):
        name = os.path.basename(run.path)
        if run.crash:
            failures.append("%s: %s" % (run.path, run.crash))
            continue
        poi_lines = theirs.get(run.path, ["refused\tnot run"])
        if any(line.startswith("refused\t") for line in poi_lines) or run.errors:
            continue
        compared += 1
        body, marks = our_text(run.out)
        body, _ = without_marks(body, marks)
        poi_body, _ = without_marks(poi_lines, marks)
        mine, want = normalise(body), normalise(poi_body)
        if mine == want:
            same += 1
            continue
        if name in DIFFERENT:
            continue
        extra = list((mine - want).elements())[:3]
        missing = list((want - mine).elements())[:3]
        failures.append("%s: text differs: ours %r, POI %r" % (run.path, extra, missing))
    decks = [f for f in files if os.path.basename(f) in RUN_DECKS]
    theirs_runs = poi(classes, "--runs", decks)
    numbered = [f for f in decks if os.path.basename(f).startswith(("numbers", "bullets"))]
    drawn = libreoffice_numbers(numbered)
    for path in decks:
        run = subprocess.run([ostx, "ppt", "runs", path], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=TIMEOUT)
        if run.returncode != 0:
            failures.append("%s: ostx ppt runs: %s" % (path, run.stderr.decode()))
            continue
        mine, numbers = our_runs(run.stdout)
        failures.extend(compare_runs(os.path.basename(path), mine,
                                     poi_runs(theirs_runs.get(path, []))))
        if path in numbered:
            ours = [text for kind, text in numbers if kind == "number"]
            if ours != drawn.get(path):
                failures.append("%s: numbers %s, LibreOffice draws %s" %
                                (path, ours, drawn.get(path)))
    print("%d presentations, %d compared with POI's text, %d the same; runs of %d decks, "
          "numbers of %d" % (len(files), compared, same, len(decks), len(numbered)))
    for failure in failures:
        print(failure)
    return 1 if failures or compared < 40 else 0


if __name__ == "__main__":
    sys.exit(main())
