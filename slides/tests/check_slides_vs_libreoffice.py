#!/usr/bin/python3
"""Every slide of ten corpus decks drawn by `ostx slides render --all` 320 pixels wide,
against LibreOffice's rendering of the same deck (one soffice batch to PDF, pages rasterised by
pdftoppm at the same width), compared by ImageMagick's `compare -metric RMSE` (normalised,
0 same to 1 opposite). The mean over a deck's slides stays within the deck's bound; the bounds
were set from a measured run with room for font and anti-aliasing differences and say how far
the renderer still is from LibreOffice's picture of each deck. (backgrounds.ppt is left out:
LibreOffice does not load it.)

The renderer's golden-picture deck (data/render/drawing.pptx, one feature per slide) joins the
same batch; it is drawn 480 pixels wide, as its pictures are, and each of its slides stays
within a bound of its own.

usage: check_slides_vs_libreoffice.py CORPUS_DIR OSTX [--print]
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "testsupport"))
sys.dont_write_bytecode = True
import libreoffice  # noqa: E402

WIDTH = 320
# Deck: the bound of its mean normalised RMSE.
BOUNDS = {
    "backgrounds.pptx": 0.19,
    "table-with-theme.pptx": 0.14,
    "bar-chart.pptx": 0.21,
    "line-chart.pptx": 0.19,
    "54542_cropped_bitmap.pptx": 0.22,
    "minimal-gradient-fill-issue.pptx": 0.18,
    "sample_pptx_grouping_issues.pptx": 0.16,
    "bullets.ppt": 0.15,
    "numbers.ppt": 0.24,
    "themes.pptx": 0.29,
}
RMSE = re.compile(r"\(([0-9.eE+-]+)\)")
FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "render",
                       "drawing.pptx")
FIXTURE_WIDTH = 480
# Each slide of the fixture deck in order: its name and the bound of its normalised RMSE.
FIXTURE_BOUNDS = [
    ("background-layout", 0.13),
    ("background-master", 0.13),
    ("background-slide", 0.09),
    ("scaled-group", 0.11),
    ("bordered-table", 0.12),
    ("cropped-picture", 0.10),
    ("whole-picture", 0.08),
    ("linear-gradients", 0.19),
    ("mirrored-gradient", 0.34),
    ("centre-gradients", 0.17),
    ("arrow-heads", 0.10),
    ("bullets-numbers", 0.13),
    ("anchoring", 0.19),
    ("alignment", 0.17),
    ("tabs", 0.11),
    ("underlines", 0.14),
    ("bar-chart", 0.26),
    ("picture-fill", 0.11),
    ("picture-background", 0.45),
]


def compare_deck(ostx, copy, pdf, scratch, width):
    """Our slides and LibreOffice's pages of one deck: (normalised RMSE per slide, problem)."""
    stem = os.path.splitext(os.path.basename(copy))[0]
    ours = os.path.join(scratch, "ours", stem)
    run = subprocess.run([ostx, "slides", "render", copy, "--all", ours, "--width", str(width)],
                         capture_output=True, timeout=300)
    theirs = os.path.join(scratch, "lo", stem)
    os.makedirs(theirs)
    subprocess.run(["pdftoppm", "-png", "-scale-to-x", str(width), "-scale-to-y", "-1",
                    os.path.join(pdf, stem + ".pdf"), os.path.join(theirs, "p")],
                   check=True, timeout=300)
    mine = sorted(glob.glob(os.path.join(ours, "slide-*.png")))
    pages = sorted(glob.glob(os.path.join(theirs, "p-*.png")),
                   key=lambda p: int(re.search(r"-(\d+)\.png$", p).group(1)))
    if run.returncode != 0 and not mine:
        return [], "ostx failed: %s" % run.stderr.decode()[-300:]
    problem = None
    if len(mine) != len(pages):
        problem = "%d slides drawn, LibreOffice gave %d pages" % (len(mine), len(pages))
    values = []
    for a, b in zip(mine, pages):
        size = subprocess.run(["identify", "-format", "%wx%h", a], capture_output=True,
                              text=True, check=True).stdout.strip()
        fitted = b + ".fit.png"
        subprocess.run(["convert", b, "-resize", size + "!", fitted], check=True)
        out = subprocess.run(["compare", "-metric", "RMSE", a, fitted, "null:"],
                             capture_output=True, text=True)
        m = RMSE.search(out.stderr)
        values.append(float(m.group(1)) if m else 1.0)
    return values, problem


def main():
    corpus, ostx = sys.argv[1], sys.argv[2]
    show = "--print" in sys.argv
    folder = os.path.join(corpus, "poi", "slideshow")
    scratch = tempfile.mkdtemp(prefix="ostx-slides-lo-")
    try:
        inputs = []
        for name in BOUNDS:
            stem, ext = os.path.splitext(name)
            copy = os.path.join(scratch, "%s_%s%s" % (stem, ext[1:], ext))
            shutil.copyfile(os.path.join(folder, name), copy)
            inputs.append((name, copy))
        fixture = os.path.join(scratch, "fixture_drawing.pptx")
        shutil.copyfile(FIXTURE, fixture)
        pdf = os.path.join(scratch, "pdf")
        os.makedirs(pdf)
        libreoffice.convert(scratch, "pdf", pdf, [c for _, c in inputs] + [fixture],
                            seconds=600)
        failures = []
        for name, copy in inputs:
            values, problem = compare_deck(ostx, copy, pdf, scratch, WIDTH)
            if problem:
                failures.append("%s: %s" % (name, problem))
            if not values:
                continue
            mean = sum(values) / len(values)
            if show:
                print("%-36s %2d slides  mean %.4f  worst %.4f" % (name, len(values), mean,
                                                                 max(values)))
            if mean > BOUNDS[name] and not show:
                failures.append("%s: mean RMSE %.4f over its bound %.4f" % (name, mean,
                                                                          BOUNDS[name]))
        values, problem = compare_deck(ostx, fixture, pdf, scratch, FIXTURE_WIDTH)
        if problem or len(values) != len(FIXTURE_BOUNDS):
            failures.append("drawing.pptx: %s" % (problem or "%d slides, %d bounds"
                                                  % (len(values), len(FIXTURE_BOUNDS))))
        for value, (slide, bound) in zip(values, FIXTURE_BOUNDS):
            if show:
                print("drawing.pptx %-23s RMSE %.4f" % (slide, value))
            elif value > bound:
                failures.append("drawing.pptx %s: RMSE %.4f over its bound %.4f"
                                % (slide, value, bound))
        for f in failures:
            print(f)
        return 1 if failures else 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
