#!/usr/bin/env python3
"""Writes the PDF screen's images into the folder given: the popup toolbar's items and groups
(white line drawings for the dark bar; Save As and Send are the application's own), the
navigation bar's page arrows, and the floating
buttons over the page (white marks on a dark rounded square). Plain shapes drawn here, each pixel
sampled 4 x 4 times for smooth edges. Run it after changing a drawing and commit what it writes:
    pdf-images.py app/slides/pdf/images"""
import math
import os
import struct
import sys
import zlib

WHITE = (255, 255, 255)
DARK = (0, 0, 0)
SAMPLES = 4


def png(path, width, height, pixels):
    rows = b""
    for y in range(height):
        rows += b"\x00" + b"".join(bytes(p) for p in pixels[y * width:(y + 1) * width])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        out.write(chunk(b"IEND", b""))


# Shapes: functions of a point that say whether it is inside.

def polygon(*points):
    def inside(x, y):
        hit = False
        n = len(points)
        for i in range(n):
            (x1, y1), (x2, y2) = points[i], points[(i + 1) % n]
            if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
                hit = not hit
        return hit
    return inside


def segment_distance(x, y, a, b):
    (x1, y1), (x2, y2) = a, b
    dx, dy = x2 - x1, y2 - y1
    length = dx * dx + dy * dy
    t = 0 if length == 0 else max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / length))
    return math.hypot(x - (x1 + t * dx), y - (y1 + t * dy))


def line(width, *points, closed=False):
    """A stroked polyline with round ends."""
    pairs = list(zip(points, points[1:]))
    if closed:
        pairs.append((points[-1], points[0]))
    return lambda x, y: any(segment_distance(x, y, a, b) <= width / 2 for a, b in pairs)


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def outline(width, x0, y0, x1, y1):
    return line(width, (x0, y0), (x1, y0), (x1, y1), (x0, y1), closed=True)


def ring(width, cx, cy, r, start=0.0, end=360.0):
    """A circle's arc, angles in degrees clockwise from three o'clock."""
    def inside(x, y):
        if abs(math.hypot(x - cx, y - cy) - r) > width / 2:
            return False
        a = math.degrees(math.atan2(y - cy, x - cx)) % 360
        return start <= a <= end if start <= end else (a >= start or a <= end)
    return inside


def disc(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) <= r


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return math.hypot(x - cx, y - cy) <= r
    return inside


def arrow_head(tip, direction, size):
    """A filled triangle pointing along `direction` (a unit vector) with its point at `tip`."""
    dx, dy = direction
    bx, by = tip[0] - dx * size, tip[1] - dy * size
    px, py = -dy * size * 0.6, dx * size * 0.6
    return polygon(tip, (bx + px, by + py), (bx - px, by - py))


def page(x0, y0, x1, y1, fold=4, width=1.6):
    """A sheet with its top right corner folded."""
    return line(width, (x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1), closed=True)


def draw(path, width, height, layers):
    """`layers`: (colour, alpha, shape) painted in order; a colour None cuts through what is
    under it."""
    pixels = []
    step = 1.0 / SAMPLES
    for py in range(height):
        for px in range(width):
            r = g = b = a = 0.0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) * step
                    y = py + (sy + 0.5) * step
                    cr = cg = cb = ca = 0.0
                    for colour, alpha, shape in layers:
                        if not shape(x, y):
                            continue
                        if colour is None:
                            cr = cg = cb = ca = 0.0
                            continue
                        # Straight "over" of premultiplied values.
                        cr = colour[0] * alpha + cr * (1 - alpha)
                        cg = colour[1] * alpha + cg * (1 - alpha)
                        cb = colour[2] * alpha + cb * (1 - alpha)
                        ca = alpha + ca * (1 - alpha)
                    r, g, b, a = r + cr, g + cg, b + cb, a + ca
            n = SAMPLES * SAMPLES
            a /= n
            if a <= 0:
                pixels.append((0, 0, 0, 0))
                continue
            pixels.append((round(r / n / a), round(g / n / a), round(b / n / a), round(a * 255)))
    png(path, width, height, pixels)


def icon(shapes):
    """A toolbar image: white shapes on nothing, 24 x 24."""
    return (24, 24, [(WHITE, 1.0, s) for s in shapes])


def floating(shapes):
    """A floating button's image: white shapes on a dark rounded square, 32 x 32."""
    return (32, 32, [(DARK, 0.67, rounded(0.5, 0.5, 31.5, 31.5, 6))] +
            [(WHITE, 1.0, s) for s in shapes])


def magnifier(extra):
    return [ring(1.8, 10, 10, 6), line(2.4, (14.5, 14.5), (20, 20))] + extra


def turn_arrow(clockwise, cx=12.0, cy=11.0, r=7.0, head=4.5):
    """Most of a circle ending in an arrow head at three or nine o'clock: the rotate items."""
    if clockwise:
        return [ring(1.8, cx, cy, r, 150, 0),
                arrow_head((cx + r, cy + head + 1), (0, 1), head)]
    return [ring(1.8, cx, cy, r, 180, 30), arrow_head((cx - r, cy + head + 1), (0, 1), head)]


IMAGES = {
    # The groups.
    "file_unselected.png": icon([page(6, 3, 18, 21), line(1.4, (9, 10), (15, 10)),
                                 line(1.4, (9, 13.5), (15, 13.5)), line(1.4, (9, 17), (13, 17))]),
    "go_unselected.png": icon([line(2, (4, 12), (17, 12)), arrow_head((21, 12), (1, 0), 6)]),
    "zoom_unselected.png": icon(magnifier([])),
    "pageRotate_unselected.png": icon(turn_arrow(True, 12, 12, 9, 4) +
                                      [page(8.5, 8, 15.5, 17, fold=2.5, width=1.3)]),
    # The items.
    "navbar_thumb.png": icon([outline(1.5, 3, 3, 10, 10), outline(1.5, 14, 3, 21, 10),
                              outline(1.5, 3, 14, 10, 21), outline(1.5, 14, 14, 21, 21)]),
    "navbar_full.png": icon([page(5, 2, 19, 22, fold=5)]),
    "open_with_unselected.png": icon([outline(1.6, 4, 8, 16, 20),
                                      line(1.8, (11, 13), (19, 5)),
                                      arrow_head((21, 3), (0.707, -0.707), 6)]),
    "thumbHome_unselected.png": icon([line(2, (5, 4), (5, 20)), polygon((19, 5), (19, 19), (8, 12))]),
    "thumbEnd_unselected.png": icon([line(2, (19, 4), (19, 20)), polygon((5, 5), (5, 19), (16, 12))]),
    "gotoPage_unselected.png": icon([page(5, 2, 19, 22, fold=5),
                                     line(1.8, (8.5, 12), (13.5, 12)),
                                     arrow_head((17, 12), (1, 0), 4.5)]),
    "zoom_fitPage_unselected.png": icon([page(5, 2, 19, 22, fold=0),
                                         line(1.5, (10, 8.5), (14, 15.5)),
                                         arrow_head((8.5, 6), (-0.5, -0.866), 3.5),
                                         arrow_head((15.5, 18), (0.5, 0.866), 3.5)]),
    "zoom_fitWidth_unselected.png": icon([line(1.6, (2, 4), (2, 20)), line(1.6, (22, 4), (22, 20)),
                                          line(1.6, (6, 12), (18, 12)),
                                          arrow_head((5, 12), (-1, 0), 4),
                                          arrow_head((19, 12), (1, 0), 4)]),
    "zoom_native_unselected.png": icon(magnifier([line(1.5, (9, 7), (9, 13)),
                                                  line(1.5, (8, 7.5), (9, 7))])),
    "full_screen_unselected.png": icon([line(1.8, (3, 9), (3, 3), (9, 3)),
                                        line(1.8, (15, 3), (21, 3), (21, 9)),
                                        line(1.8, (21, 15), (21, 21), (15, 21)),
                                        line(1.8, (9, 21), (3, 21), (3, 15))]),
    "rotateLeft_unselected.png": icon(turn_arrow(False)),
    "rotateRight_unselected.png": icon(turn_arrow(True)),
    # The navigation bar's previous and next page control.
    "prevPage_unselected.png": icon([polygon((16, 5), (16, 19), (6, 12))]),
    "nextPage_unselected.png": icon([polygon((8, 5), (8, 19), (18, 12))]),
    # Over the page.
    "float_prevPage_unselected.png": floating([polygon((8, 20), (24, 20), (16, 10))]),
    "float_nextPage_unselected.png": floating([polygon((8, 12), (24, 12), (16, 22))]),
    "float_gotoPage_unselected.png": floating([page(9, 6, 23, 26, fold=4),
                                               line(1.4, (12, 12), (20, 12)),
                                               line(1.4, (12, 16), (20, 16)),
                                               line(1.4, (12, 20), (17, 20))]),
    "fullscreenExit.png": floating([line(2.2, (13, 7), (13, 13), (7, 13)),
                                    line(2.2, (19, 7), (19, 13), (25, 13)),
                                    line(2.2, (13, 25), (13, 19), (7, 19)),
                                    line(2.2, (19, 25), (19, 19), (25, 19))]),
}


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, (width, height, layers) in sorted(IMAGES.items()):
        draw(os.path.join(folder, name), width, height, layers)


if __name__ == "__main__":
    main()
