#!/usr/bin/env python3
"""Writes the text attributes screen's style segment images into the folder given (default:
images beside this script): bold, italic and underline in the large style, strike-through,
double strike-through, superscript and subscript, each unselected (plain strokes) and selected
(heavier strokes over a bar). Drawn with the word toolbar's glyph helpers."""
import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("toolbar_images",
                                              os.path.join(HERE, "toolbar-images.py"))
toolbar = importlib.util.module_from_spec(spec)
spec.loader.exec_module(toolbar)
Glyph = toolbar.Glyph


def letter_a(g, heavy, x0=4, x1=14, top=6, bottom=19):
    w = 2.6 if heavy else 1.8
    mid = (x0 + x1) / 2
    g.line([(x0, bottom), (mid, top), (x1, bottom)], w)
    return g.line([(x0 + 2.5, bottom - 4.5), (x1 - 2.5, bottom - 4.5)], w * 0.9)


def strike(heavy):
    g = letter_a(Glyph(), heavy, 6, 18, 4, 20)
    return g.line([(3, 13), (21, 13)], 2.2 if heavy else 1.6)


def double_strike(heavy):
    g = letter_a(Glyph(), heavy, 6, 18, 4, 20)
    w = 2.0 if heavy else 1.4
    return g.line([(3, 11), (21, 11)], w).line([(3, 15), (21, 15)], w)


def superscript(heavy):
    g = letter_a(Glyph(), heavy, 2, 14, 7, 21)
    w = 2.0 if heavy else 1.4
    return g.line([(16, 3), (21, 3), (21, 6), (16, 6), (16, 9), (21, 9)], w)


def subscript(heavy):
    g = letter_a(Glyph(), heavy, 2, 14, 3, 17)
    w = 2.0 if heavy else 1.4
    return g.line([(16, 15), (21, 15), (21, 18), (16, 18), (16, 21), (21, 21)], w)


def images():
    out = {}
    for name, draw in (("big_bold", toolbar.letter_b), ("big_italic", toolbar.letter_i),
                       ("big_underline", toolbar.letter_u)):
        out[name + "_unselected.png"] = draw(Glyph(), False)
        out[name + "_selected.png"] = draw(Glyph(), True).box(3, 22.5, 21, 23.8)
    for name, draw in (("strikethrough", strike), ("double_strikethrough", double_strike),
                       ("superscript", superscript), ("subscript", subscript)):
        out[name + "_unselected.png"] = draw(False)
        out[name + "_selected.png"] = draw(True).box(3, 22.5, 21, 23.8)
    return out


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "images")
    os.makedirs(folder, exist_ok=True)
    for name, glyph in sorted(images().items()):
        toolbar.png(os.path.join(folder, name), glyph.render())


if __name__ == "__main__":
    main()
