#!/usr/bin/python3
# Draws the grid view's images: the formula bar's insert-function and sheet-switcher buttons
# (29 x 29, so that the bar is 45 points high), the padlock of a locked workbook, the
# navigation bar's back, undo and redo arrows, and the header strips' backgrounds.
import struct
import zlib


def png(name, w, h, px):
    raw = b''.join(b'\x00' + b''.join(bytes(px(x, y)) for x in range(w)) for y in range(h))

    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)

    data = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))
    with open(name, 'wb') as f:
        f.write(data)


def button(mark):
    def px(x, y):
        if not (2 <= x < 27 and 2 <= y < 27):
            return (0, 0, 0, 0)
        if mark(x, y):
            return (40, 60, 90, 255)
        g = 235 - (y - 2) * 2
        return (g, g, g + 10 if g < 245 else 255, 255)
    return px


def fx(x, y):
    # A hooked "f" and a small cross.
    return ((x == 12 and 8 <= y <= 21) or (y == 8 and 12 <= x <= 16) or (y == 13 and 9 <= x <= 15)
            or (x - y == -2 and 17 <= x <= 22 and 15 <= y <= 24) or (x + y == 39 and 17 <= x <= 22))


def sheets(x, y):
    # Three stacked sheets.
    for k in range(3):
        x0, y0 = 7 + 3 * k, 7 + 3 * k
        if ((x0 <= x <= x0 + 10 and y in (y0, y0 + 10)) or
                (y0 <= y <= y0 + 10 and x in (x0, x0 + 10))):
            return True
    return False


def lock(x, y):
    # A padlock: a round shackle over a solid body, drawn in the bar's dark blue.
    if 11 <= y <= 21 and 5 <= x <= 15:
        return (40, 60, 90, 255)
    cx, cy = 10, 10
    d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
    if y <= 11 and 3.5 <= d <= 5.5:
        return (40, 60, 90, 255)
    return (0, 0, 0, 0)


png('insertFunction.png', 29, 29, button(fx))
png('switchSheet.png', 29, 29, button(sheets))
png('rowHeaderBackFull.png', 35, 64, lambda x, y: (225 - x // 3, 225 - x // 3, 230 - x // 3, 255))
png('colHeaderBackFull.png', 64, 25, lambda x, y: (232 - y, 232 - y, 237 - y, 255))
png('lock.png', 21, 23, lock)


def back_arrow(x, y):
    # A left-pointing arrow: a triangular head and a shaft, white for the dark bar.
    head = x >= 3 and abs(y - 10) <= (x - 3) and x <= 11
    shaft = 11 <= x <= 21 and 7 <= y <= 13
    return (255, 255, 255, 255) if head or shaft else (0, 0, 0, 0)


def curved_arrow(mirror):
    # Half a ring ending in an arrow head at the top left (undo) or top right (redo).
    def px(x, y):
        if mirror:
            x = 21 - x
        d = ((x - 11) ** 2 + (y - 12) ** 2) ** 0.5
        ring = x >= 9 and 5 <= d <= 8
        head = 2 <= x <= 10 and abs(y - 5.5) <= (x - 2) * 0.6 and y <= 10
        return (255, 255, 255, 255) if ring or head else (0, 0, 0, 0)
    return px


# The bars' back arrow is every screen's: it lives with the shared images.
png('../../../ui/images/backArrow.png', 24, 21, back_arrow)
png('undo_unselected.png', 22, 21, curved_arrow(False))
png('redo_unselected.png', 22, 21, curved_arrow(True))
