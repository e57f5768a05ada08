#!/usr/bin/python3
"""The benchmarks' spreadsheet workload (bench/gen_sheet_workload.py: a header row, then per row
an id, 17 numbers, =SUM and =AVERAGE of the row, written without cached results) at a small
size: `ostx sheet cells` lists every cell with the values LibreOffice computes for the same
file (one soffice run converting it to CSV with values in full), numbers to 12 significant
digits (LibreOffice writes 15 and adds with its own rounding), texts exactly, and no cell more or
less than the workbook holds.

usage: check_sheet_workload.py OSTX
"""
import csv
import math
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "testsupport"))
import libreoffice  # noqa: E402

GENERATOR = os.path.join(HERE, "..", "..", "..", "bench", "gen_sheet_workload.py")
ROWS = 2001  # the header and 2,000 rows: 40,020 cells, 4,000 formulas
COLUMNS = 20
# Comma, double quote, UTF-8, from line 1, standard formats, English (US), texts quoted,
# numbers detected, values in full rather than as shown, no formulas.
CSV_FILTER = "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,true,true,false,false"


def column_letters(col):
    letters = ""
    col += 1
    while col:
        col, rest = divmod(col - 1, 26)
        letters = chr(ord("A") + rest) + letters
    return letters


def ours(ostx, path):
    """{address: (kind, value)} of `ostx sheet cells` on the first sheet."""
    done = subprocess.run([ostx, "sheet", "cells", path], capture_output=True, text=True,
                          timeout=300)
    if done.returncode != 0:
        sys.exit("ostx sheet cells failed (%d): %s" % (done.returncode, done.stderr))
    cells = {}
    for line in done.stdout.splitlines():
        fields = line.split("\t")
        if len(fields) < 4:
            sys.exit("a line unlike a cell's: %r" % line)
        cells[fields[1]] = (fields[2], fields[3])
    return cells


def peer(path, scratch):
    """{address: text} of LibreOffice's CSV of the workbook, empty fields left out."""
    out = os.path.join(scratch, "csv")
    libreoffice.convert(scratch, CSV_FILTER, out, [path], seconds=240)
    name = os.path.splitext(os.path.basename(path))[0] + ".csv"
    with open(os.path.join(out, name), newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    return {column_letters(c) + str(r + 1): text for r, row in enumerate(rows)
            for c, text in enumerate(row) if text != ""}


def differences(mine, theirs):
    """Lines naming each cell whose value differs, or that one side lacks."""
    out = []
    for address in sorted(set(mine) | set(theirs)):
        if address not in mine:
            out.append("%s: missing here, LibreOffice %s" % (address, theirs[address]))
            continue
        if address not in theirs:
            out.append("%s: %s %s here, empty in LibreOffice" % ((address,) + mine[address]))
            continue
        kind, value = mine[address]
        want = theirs[address]
        if kind == "number":
            try:
                same = math.isclose(float(value), float(want), rel_tol=1e-12, abs_tol=1e-12)
            except ValueError:
                same = False
        else:
            same = kind == "text" and value == want
        if not same:
            out.append("%s: %s %s here, LibreOffice %s" % (address, kind, value, want))
    return out


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    with tempfile.TemporaryDirectory(prefix="ostx-workload-") as scratch:
        path = os.path.join(scratch, "workload.xlsx")
        subprocess.run([sys.executable, GENERATOR, str(ROWS), path], check=True)
        mine = ours(argv[1], path)
        theirs = peer(path, scratch)
    # A listing that lost its rows on both sides must not pass as agreement.
    if len(theirs) != ROWS * COLUMNS:
        sys.exit("LibreOffice listed %d cells, not %d" % (len(theirs), ROWS * COLUMNS))
    wrong = differences(mine, theirs)
    for line in wrong[:20]:
        print(line)
    if wrong:
        print("%d of %d cells differ" % (len(wrong), len(theirs)))
        return 1
    print("%d cells agree with LibreOffice" % len(theirs))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
