#!/usr/bin/env python3
"""Writes the presentation screen's toolbar images into the folder given: 24-point glyphs that
the popup toolbar draws through their alpha (engraved white on the phone's dark bar, tinted grey
on the tablet's light one). The shapes and the sampling are the PDF screen's image script's;
the drawings that both screens show (the file and go groups, the first, last and numbered slide
items, full screen, open in) are taken from it unchanged. Each image is also drawn at twice its
size ("name@2x.png", 48 x 48 pixels) from the same shapes, for displays of two device pixels a
point. Run it after changing a drawing and commit what it writes:
    stagewell-images.py app/slides/images"""
import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location(
    "pdf_images", os.path.join(HERE, "..", "pdf", "images", "pdf-images.py"))
pdf = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(pdf)

icon, line, outline, polygon, rect, ring, disc = (pdf.icon, pdf.line, pdf.outline, pdf.polygon,
                                                  pdf.rect, pdf.ring, pdf.disc)
arrow_head, page, magnifier = pdf.arrow_head, pdf.page, pdf.magnifier


def slide(x0, y0, x1, y1, width=1.6):
    """A slide: its frame, a title bar and a body line."""
    return [outline(width, x0, y0, x1, y1),
            rect(x0 + 2.5, y0 + 2.5, x1 - 2.5, y0 + 4.5),
            line(1.2, (x0 + 3, (y0 + y1) / 2 + 1.5), (x1 - 5, (y0 + y1) / 2 + 1.5))]


def text_lines(x0, x1, ys, width=1.6):
    return [line(width, (x0, y), (x1, y)) for y in ys]


def indent(towards_right):
    """Lines of text beside an arrow moving them in or out."""
    shapes = text_lines(11, 21, (5, 10, 15)) + text_lines(3, 21, (20,))
    if towards_right:
        shapes += [line(1.8, (3, 10), (6, 10)), arrow_head((9, 10), (1, 0), 4)]
    else:
        shapes += [line(1.8, (6, 10), (9, 10)), arrow_head((3, 10), (-1, 0), 4)]
    return shapes


def floppy(extra=()):
    return [outline(1.6, 4, 4, 20, 20), rect(8, 4, 16, 9), outline(1.2, 8, 13, 16, 20)] + list(extra)


SHARED = ("file_unselected.png", "go_unselected.png", "gotoPage_unselected.png",
          "thumbHome_unselected.png", "thumbEnd_unselected.png", "full_screen_unselected.png",
          "open_with_unselected.png")

IMAGES = {name: pdf.IMAGES[name] for name in SHARED}
IMAGES.update({
    # The groups.
    "slide_unselected.png": icon(slide(2, 5, 22, 19)),
    "tools_unselected.png": icon([ring(2.2, 16, 8, 4.5, 60, 330),
                                  line(3, (13, 11), (4.5, 19.5))]),
    "list_unselected.png": icon([disc(4, 6, 1.6), disc(8, 12, 1.6), disc(8, 18, 1.6)] +
                                text_lines(8, 21, (6,)) + text_lines(12, 21, (12, 18))),
    # The items.
    "save_unselected.png": icon(floppy()),
    "saveAs_unselected.png": icon(floppy([line(2, (13, 22), (22, 13))])),
    "send_unselected.png": icon([outline(1.6, 3, 6, 21, 18), line(1.6, (3, 6), (12, 13), (21, 6))]),
    "outline_unselected.png": icon([disc(4, 5, 1.6), disc(9, 11, 1.4), disc(9, 16, 1.4),
                                    disc(4, 21, 1.6)] +
                                   text_lines(8, 21, (5, 21)) + text_lines(12, 21, (11, 16), 1.3)),
    "insertSlide_unselected.png": icon(slide(2, 2, 17, 14) + [line(2, (18, 14), (18, 22)),
                                                              line(2, (14, 18), (22, 18))]),
    "duplicateSlide_unselected.png": icon([line(1.4, (2, 12), (2, 2), (15, 2))] +
                                          slide(6, 7, 22, 19)),
    "deleteSlide_unselected.png": icon(slide(2, 2, 17, 14) + [line(2, (14.5, 15.5), (21.5, 22.5)),
                                                              line(2, (21.5, 15.5), (14.5, 22.5))]),
    "slidepicker.png": icon([outline(1.4, 2, 8, 8, 16), outline(1.4, 9, 7, 15, 17),
                             outline(1.4, 16, 8, 22, 16), rect(11, 19, 13, 21)]),
    "findReplace_unselected.png": icon(magnifier([]) + [line(1.6, (15, 3.5), (19, 3.5)),
                                                        arrow_head((23, 3.5), (1, 0), 4)]),
    "increaseIndent_unselected.png": icon(indent(True)),
    "decreaseIndent_unselected.png": icon(indent(False)),
})


def scaled(layers, scale):
    """The same layers in a drawing `scale` pixels a point."""
    return [(colour, alpha, (lambda shape: lambda x, y: shape(x / scale, y / scale))(shape))
            for colour, alpha, shape in layers]


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, (width, height, layers) in sorted(IMAGES.items()):
        pdf.draw(os.path.join(folder, name), width, height, layers)
        stem, extension = os.path.splitext(name)
        pdf.draw(os.path.join(folder, stem + "@2x" + extension), 2 * width, 2 * height,
                 scaled(layers, 2))


if __name__ == "__main__":
    main()
