#!/usr/bin/python3
"""The pie chart of data/render/pie-chart.pptx drawn by `ostx slides render` 640 pixels wide,
against LibreOffice's picture of the same slide (soffice to PDF, pdftoppm at the same width).
The two renderers place and size things a little differently, so the check compares what each
picture shows, not its pixels:

- the pie is round and whole: its box is as high as wide (within 2 pixels), its diameter and
  centre within 15% and 6% of the slide's width of LibreOffice's, and the run of pie pixels on
  its lowest row and rightmost column is no longer than a circle's edge gives (2 sqrt(2r) + 4
  pixels): a pie cut flat there shows a long straight run;
- no seam: no pixel inside the pie (3 pixels in from its rim) is lighter than its lightest
  slice by more than 30 (of 765, the sum of the channels): a hairline of background between or
  across slices is;
- the title (the one series' name) and the legend are drawn: at least 15 dark pixels inside
  each of the boxes where LibreOffice's picture has the title's and the legend's text (widened
  by 30 pixels), and the legend's box holds a key of each slice's colour.

LibreOffice's answer is kept (testsupport/verdicts), since the fixture is a source file.

usage: check_pie_chart_vs_libreoffice.py OSTX
"""
import collections
import math
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "testsupport"))
sys.dont_write_bytecode = True
import libreoffice  # noqa: E402

FIXTURE = os.path.join(HERE, "data", "render", "pie-chart.pptx")
WIDTH = 640
MARGIN = 30


class Picture:
    def __init__(self, path):
        data = subprocess.run(["convert", path, "ppm:-"], capture_output=True,
                              check=True).stdout
        magic, size, depth, self.pixels = data.split(b"\n", 3)
        self.width, self.height = map(int, size.split())

        self.background = self.at(2, self.height - 3)

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def coloured(self, c):
        """A strongly coloured pixel, away from the slide's background."""
        return max(c) - min(c) > 40 and sum(abs(a - b) for a, b in zip(c, self.background)) > 150


def dark(c):
    return max(c) < 110


def pie(p):
    """The pie's box (x0, x1, y0, y1) and its four fill colours: coloured pixels left of the
    legend, below the slide's title."""
    points = [(x, y) for y in range(int(p.height * 0.2), int(p.height * 0.9))
              for x in range(int(p.width * 0.1), int(p.width * 0.7)) if p.coloured(p.at(x, y))]
    if not points:
        return None, []
    xs = [x for x, _ in points]
    ys = [y for _, y in points]
    fills = [c for c, _ in collections.Counter(p.at(x, y) for x, y in points).most_common(4)]
    return (min(xs), max(xs), min(ys), max(ys)), fills


def ink_box(p, x0, x1, y0, y1):
    """The box of the dark pixels within the given one, or None."""
    xs, ys = [], []
    for y in range(max(y0, 0), min(y1, p.height)):
        for x in range(max(x0, 0), min(x1, p.width)):
            if dark(p.at(x, y)):
                xs.append(x)
                ys.append(y)
    return (min(xs), max(xs), min(ys), max(ys)) if xs else None


def count(p, box, test):
    x0, x1, y0, y1 = box
    return sum(1 for y in range(max(y0 - MARGIN, 0), min(y1 + MARGIN, p.height))
               for x in range(max(x0 - MARGIN, 0), min(x1 + MARGIN, p.width))
               if test(p.at(x, y)))


def check(ours, theirs):
    failures = []
    box, fills = pie(ours)
    lo_box, _ = pie(theirs)
    if box is None or lo_box is None:
        return ["no pie in %s" % ("our picture" if box is None else "LibreOffice's picture")]
    x0, x1, y0, y1 = box
    w, h = x1 - x0 + 1, y1 - y0 + 1
    r = w / 2
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    lw = lo_box[1] - lo_box[0] + 1
    lcx = (lo_box[0] + lo_box[1]) / 2
    if abs(w - h) > 2:
        failures.append("the pie is %d x %d pixels, not round" % (w, h))
    if abs(w - lw) > 0.15 * lw:
        failures.append("the pie is %d pixels across, LibreOffice's %d" % (w, lw))
    if abs(cx - lcx) > 0.06 * ours.width:
        failures.append("the pie's centre is at x %d, LibreOffice's at %d" % (cx, lcx))
    edge = 2 * math.sqrt(2 * r) + 4
    bottom = sum(1 for x in range(x0, x1 + 1) if ours.coloured(ours.at(x, y1)))
    right = sum(1 for y in range(y0, y1 + 1) if ours.coloured(ours.at(x1, y)))
    if bottom > edge or right > edge:
        failures.append("the pie is cut flat: %d pixels on its lowest row, %d on its rightmost "
                        "column (a circle's edge gives at most %d)" % (bottom, right, edge))
    lightest = max(sum(c) for c in fills)
    seams = [(x, y) for y in range(y0, y1 + 1) for x in range(x0, x1 + 1)
             if math.hypot(x - cx, y - cy) < r - 3 and sum(ours.at(x, y)) > lightest + 30]
    if seams:
        failures.append("%d pixels of a seam inside the pie, the first at %s" % (len(seams),
                                                                               seams[0]))
    # LibreOffice's title: the dark text above its pie, near its centre; its legend: the dark
    # text right of its pie.
    title = ink_box(theirs, int(lcx) - 100, int(lcx) + 100, lo_box[2] - 50, lo_box[2] - 2)
    legend = ink_box(theirs, lo_box[1] + 20, theirs.width, lo_box[2], lo_box[3])
    if title is None or legend is None:
        failures.append("LibreOffice's picture shows no %s" % ("title" if title is None
                                                                else "legend"))
        return failures
    if count(ours, title, dark) < 15:
        failures.append("no title where LibreOffice draws it (%s)" % (title,))
    if count(ours, legend, dark) < 15:
        failures.append("no legend text where LibreOffice draws it (%s)" % (legend,))
    for fill in fills:
        if count(ours, legend, lambda c, f=fill: c == f) < 4:
            failures.append("no legend key of colour %s" % (fill,))
    return failures


def main():
    ostx = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="ostx-pie-lo-") as scratch:
        ours = os.path.join(scratch, "ours.png")
        run = subprocess.run([ostx, "slides", "render", FIXTURE, ours, "--width", str(WIDTH)],
                             capture_output=True, timeout=120)
        if run.returncode != 0:
            print("ostx failed: %s" % run.stderr.decode()[-300:])
            return 1
        pdf = os.path.join(scratch, "pdf")
        libreoffice.convert(scratch, "pdf", pdf, [FIXTURE], seconds=300)
        subprocess.run(["pdftoppm", "-png", "-scale-to-x", str(WIDTH), "-scale-to-y", "-1",
                        "-singlefile", os.path.join(pdf, "pie-chart.pdf"),
                        os.path.join(scratch, "theirs")], check=True, timeout=120)
        failures = check(Picture(ours), Picture(os.path.join(scratch, "theirs.png")))
        for f in failures:
            print(f)
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
