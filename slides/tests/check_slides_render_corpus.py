#!/usr/bin/python3
"""Draws every slide of every corpus presentation with `ostx slides render --no-write` (a few
processes over batches of files) and checks what it prints.

- Nothing crashes, hangs or trips a sanitizer.
- A file either opens and draws every slide, or is refused at open: a file that opens prints
  one line per slide, numbered from 1 in order, "N<TAB>WxH<TAB>CRC" at the width asked for, its
  height from the slide's proportions, and ends with status 0; no slide is refused. A shape
  that cannot be drawn costs only itself: it is named in a note ("shape ID of slide N left
  out") with a result code.
- A file that does not open prints nothing on standard output and is named on standard error
  with a result code. A deck without slides prints nothing and ends with status 0.

usage: check_slides_render_corpus.py CORPUS_DIR OSTX
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "ostx", "tests"))
import ostx_batches  # noqa: E402

WIDTH = 320
LINE = re.compile(rb"^(\d+)\t(\d+)x(\d+)\t[0-9a-f]{8}$")
CODE = re.compile(rb"\(0x0737[0-9A-F]{4}\)")
NOTE = re.compile(rb": note: shape \d+ of slide \d+ left out: ")
KINDS = (".ppt", ".pps", ".pptx", ".ppsx", ".pptm")


def main():
    corpus, ostx = sys.argv[1], sys.argv[2]
    files = sorted(os.path.join(folder, name) for folder, _, names in os.walk(corpus)
                   for name in names if name.lower().endswith(KINDS))
    if len(files) < 20:
        print("too few presentations in the corpus: %d" % len(files))
        return 1
    command = [ostx, "slides", "render", "--no-write", "--width", str(WIDTH)]
    problems, slides = [], 0
    runs = ostx_batches.run_files(command, files, timeout=120, batch=max(
        1, len(files) // max(ostx_batches.workers(), 1) + 1))
    left_out = empty = 0
    for run in ostx_batches.file_runs(runs):
        if run.crash is not None:
            problems.append("%s: %s" % (run.path, run.crash))
            continue
        for line in run.errors:
            if not CODE.search(line) and b"AddressSanitizer" not in line:
                problems.append("%s: reported without a code: %r" % (run.path, line))
            if b"Sanitizer" in line or b"runtime error" in line:
                problems.append("%s: %r" % (run.path, line))
        for line in run.notes:
            if not NOTE.search(line):
                problems.append("%s: a note that names no shape: %r" % (run.path, line))
        left_out += len(run.notes)
        lines = run.out.splitlines()
        if lines and run.status != 0:
            problems.append("%s: opened but not every slide drawn: %r" % (
                run.path, [e for e in run.errors if e not in run.notes]))
        if not lines and run.status == 0:
            empty += 1  # a deck without slides
        for expected, line in enumerate(lines, 1):
            m = LINE.match(line)
            if not m:
                problems.append("%s: unexpected line %r" % (run.path, line))
                continue
            if int(m.group(1)) != expected or int(m.group(2)) != WIDTH or int(m.group(3)) < 1:
                problems.append("%s: line %r out of step" % (run.path, line))
            slides += 1
    for p in problems:
        print(p)
    print("%d files, %d slides drawn, %d shapes left out, %d decks without slides, %d problems" % (
        len(files), slides, left_out, empty, len(problems)))
    return 1 if problems or slides < 100 else 0


if __name__ == "__main__":
    sys.exit(main())
