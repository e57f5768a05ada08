#!/usr/bin/env python3
"""Writes the spreadsheet screen's toolbar images into the folder given: 24-point alpha glyphs
in the word screen's toolbar style (its drawing helpers are reused) for the groups, the row,
column, pane and tool items, and the number-category segments."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "wordproc", "resources"))
import importlib.util  # noqa: E402

_spec = importlib.util.spec_from_file_location(
    "word_toolbar_images", os.path.join(sys.path[0], "toolbar-images.py"))
word = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(word)
Glyph = word.Glyph


def grid(g, rows, cols, x0=3, y0=4, x1=21, y1=20, width=1.4):
    """A small table: outer frame and inner lines."""
    g.frame(x0, y0, x1, y1, width)
    for i in range(1, rows):
        y = y0 + (y1 - y0) * i / rows
        g.line([(x0, y), (x1, y)], width)
    for i in range(1, cols):
        x = x0 + (x1 - x0) * i / cols
        g.line([(x, y0), (x, y1)], width)
    return g


def plus(g, cx, cy, r=3.0, width=2.0):
    return g.line([(cx - r, cy), (cx + r, cy)], width).line([(cx, cy - r), (cx, cy + r)], width)


def minus(g, cx, cy, r=3.0, width=2.0):
    return g.line([(cx - r, cy), (cx + r, cy)], width)


def images():
    out = {}
    # Rows and columns: a three-row (three-column) strip with the one acted on marked.
    out["insertRow_unselected.png"] = plus(grid(Glyph(), 3, 1, 3, 4, 15, 20).box(3, 9, 15, 14),
                                           19, 11.5)
    out["deleteRow_unselected.png"] = minus(grid(Glyph(), 3, 1, 3, 4, 15, 20).box(3, 9, 15, 14),
                                            19, 11.5)
    out["insertColumn_unselected.png"] = plus(
        grid(Glyph(), 1, 3, 4, 3, 20, 15).box(9, 3, 14.5, 15), 12, 19.5)
    out["deleteColumn_unselected.png"] = minus(
        grid(Glyph(), 1, 3, 4, 3, 20, 15).box(9, 3, 14.5, 15), 12, 19.5)
    out["hideRow_unselected.png"] = grid(Glyph(), 3, 1, 3, 4, 15, 20).line(
        [(16, 8), (22, 16)], 1.8)
    out["unhideRow_unselected.png"] = grid(Glyph(), 3, 1, 3, 4, 15, 20).line(
        [(17, 12), (19, 9.5), (21, 12)], 1.6).line([(17, 13), (19, 15.5), (21, 13)], 1.6)
    out["hideColumn_unselected.png"] = grid(Glyph(), 1, 3, 4, 3, 20, 15).line(
        [(8, 16), (16, 22)], 1.8)
    out["unhideColumn_unselected.png"] = grid(Glyph(), 1, 3, 4, 3, 20, 15).line(
        [(11, 17), (8.5, 19), (11, 21)], 1.6).line([(13, 17), (15.5, 19), (13, 21)], 1.6)
    # Panes: the top and left bands drawn heavy; unfreezing shows them open.
    g = grid(Glyph(), 3, 3)
    out["freeze_unselected.png"] = g.box(3, 4, 21, 9.5).box(3, 4, 9, 20)
    g = grid(Glyph(), 3, 3)
    out["unfreeze_selected.png"] = g.line([(3, 9.3), (21, 9.3)], 3).line([(9, 4), (9, 20)], 3)
    # Groups.
    out["cellFormatting_unselected.png"] = grid(Glyph(), 2, 2).line(
        [(9, 16), (12, 7), (15, 16)], 1.8)
    out["insert_unselected.png"] = plus(grid(Glyph(), 2, 2, 3, 4, 15, 16), 18, 18, 3.5)
    out["hide_unselected.png"] = Glyph().arc(12, 16, 9, 200, 340, 1.8).arc(
        12, 6, 9, 20, 160, 1.8).disc(12, 11, 2.6).line([(4, 20), (20, 3)], 1.8)
    # Tools.
    out["clearCell_unselected.png"] = grid(Glyph(), 2, 2).line([(9, 9), (15, 15)], 2).line(
        [(15, 9), (9, 15)], 2)
    out["goToCell_unselected.png"] = grid(Glyph(), 2, 2, 3, 4, 15, 16).line(
        [(12, 19), (20, 19)], 1.8).line([(17, 16), (20.5, 19), (17, 22)], 1.8)
    # Number categories: general, number, currency, date, time.
    out["generalFormat_unselected.png"] = Glyph().line([(6, 18), (11, 6), (16, 18)], 2).line(
        [(8, 14), (14, 14)], 1.8).line([(17, 10), (21, 10)], 1.4)
    out["numberFormat_unselected.png"] = Glyph().line([(7, 6), (9, 4), (9, 20)], 2).line(
        [(13, 8), (17, 5.5), (20, 8), (13, 20), (20, 20)], 2)
    out["currencyFormat_unselected.png"] = Glyph().arc(12, 8.5, 4, 90, 330, 2).arc(
        12, 15.5, 4, -90, 150, 2).line([(12, 2.5), (12, 21.5)], 1.6)
    g = Glyph().frame(4, 5, 20, 20, 1.6).box(4, 5, 20, 9)
    out["dateFormat_unselected.png"] = g.line([(8, 3), (8, 7)], 1.6).line([(16, 3), (16, 7)], 1.6)
    out["timeFormat_unselected.png"] = Glyph().ring(12, 12, 8.5, 1.8).line(
        [(12, 6), (12, 12), (16, 14)], 1.8)
    return out


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__),
                                                                "images")
    os.makedirs(folder, exist_ok=True)
    for name, glyph in sorted(images().items()):
        word.png(os.path.join(folder, name), glyph.render())


if __name__ == "__main__":
    main()
