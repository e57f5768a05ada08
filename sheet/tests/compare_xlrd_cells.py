#!/usr/bin/python3
"""Every plain cell of each original workbook, as xlrd reads it, against its rewritten copy.

Input: lines "ORIGINAL<TAB>COPY" on standard input. Prints one line per disagreement and a
summary; exits 1 when any pair disagrees.
"""
import struct
import sys

import xlrd


def cells(path):
    book = xlrd.open_workbook(path, on_demand=False)
    out = {}
    for s in range(book.nsheets):
        sheet = book.sheet_by_index(s)
        for r in range(sheet.nrows):
            for c, cell in enumerate(sheet.row(r)):
                if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                    continue
                value = cell.value
                if isinstance(value, float):
                    value = struct.pack("<d", value)  # to the last bit
                out[(s, r, c)] = (cell.ctype, value)
    return out


def main():
    pairs = [line.rstrip("\n").split("\t") for line in sys.stdin if line.strip()]
    bad = compared = skipped = 0
    for original, copy in pairs:
        try:
            want = cells(original)
        except Exception:  # xlrd cannot read the original: nothing to compare with
            skipped += 1
            continue
        compared += 1
        try:
            got = cells(copy)
        except Exception as e:
            bad += 1
            print(f"{original}: the copy does not open in xlrd: {e}")
            continue
        if got != want:
            bad += 1
            diff = sorted(set(got.items()) ^ set(want.items()))[:3]
            print(f"{original}: {len(want)} cells, copy {len(got)}; first differences {diff}")
    print(f"{compared} workbooks compared, {skipped} not read by xlrd, {bad} disagree")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
