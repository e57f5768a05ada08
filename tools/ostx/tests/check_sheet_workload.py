#!/usr/bin/python3
"""The benchmarks' spreadsheet workload (bench/gen_sheet_workload.py: a header row, then per row
an id, 17 numbers, =SUM and =AVERAGE of the row, written without cached results) at a small
size: `ostx sheet cells` lists every cell with the values LibreOffice computes for the same
file (one soffice run converting it to CSV with values in full), numbers to 12 significant
digits (LibreOffice writes 15 and adds with its own rounding), texts exactly, and no cell more or
less than the workbook holds.

Then the same file after `ostx sheet edit F select B2 type 1 save`: its formulas held no results,
so the save writes every formula row's new results. It must list as LibreOffice computes it (the
same soffice run), and openpyxl must read each formula's stored result as ostx lists it.

usage: check_sheet_workload.py OSTX
"""
import csv
import math
import os
import shutil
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


def peer(paths, scratch):
    """[{address: text}] of LibreOffice's CSV of each workbook (one run), empty fields left out."""
    out = os.path.join(scratch, "csv")
    libreoffice.convert(scratch, CSV_FILTER, out, paths, seconds=240)
    listings = []
    for path in paths:
        name = os.path.splitext(os.path.basename(path))[0] + ".csv"
        with open(os.path.join(out, name), newline="", encoding="utf-8") as f:
            rows = list(csv.reader(f))
        listings.append({column_letters(c) + str(r + 1): text for r, row in enumerate(rows)
                         for c, text in enumerate(row) if text != ""})
    return listings


def stored_results(path, mine):
    """Lines naming each formula cell whose result openpyxl reads from the file differs from
    ostx's listing, or is missing."""
    import openpyxl  # noqa: E402 (only this check needs it)
    formulas = openpyxl.load_workbook(path, read_only=True, data_only=False).active
    values = openpyxl.load_workbook(path, read_only=True, data_only=True).active
    out = []
    count = 0
    for frow, vrow in zip(formulas.iter_rows(), values.iter_rows()):
        for fcell, vcell in zip(frow, vrow):
            if not (isinstance(fcell.value, str) and fcell.value.startswith("=")):
                continue
            count += 1
            address = fcell.coordinate
            kind, value = mine.get(address, ("missing", ""))
            stored = vcell.value
            same = (kind == "number" and isinstance(stored, (int, float)) and
                    math.isclose(float(value), stored, rel_tol=1e-14, abs_tol=1e-14))
            if not same:
                out.append("%s: stored result %r, ostx lists %s %s" % (address, stored, kind,
                                                                      value))
    if count != (ROWS - 1) * 2:
        out.append("%d formulas read, not %d" % (count, (ROWS - 1) * 2))
    return out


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
        saved = os.path.join(scratch, "saved.xlsx")
        shutil.copyfile(path, saved)
        done = subprocess.run([argv[1], "sheet", "edit", saved, "select", "B2", "type", "1",
                               "save"], capture_output=True, text=True, timeout=300)
        if done.returncode != 0:
            sys.exit("ostx sheet edit failed (%d): %s" % (done.returncode, done.stderr))
        mine = ours(argv[1], path)
        mine_saved = ours(argv[1], saved)
        theirs, theirs_saved = peer([path, saved], scratch)
        results = stored_results(saved, mine_saved)
    failed = False
    for name, listed, computed in (("as generated", mine, theirs),
                                   ("saved after typing 1 into B2", mine_saved, theirs_saved)):
        # A listing that lost its rows on both sides must not pass as agreement.
        if len(computed) != ROWS * COLUMNS:
            sys.exit("%s: LibreOffice listed %d cells, not %d" % (name, len(computed),
                                                                 ROWS * COLUMNS))
        wrong = differences(listed, computed)
        for line in wrong[:20]:
            print("%s: %s" % (name, line))
        if wrong:
            print("%s: %d of %d cells differ" % (name, len(wrong), len(computed)))
            failed = True
        else:
            print("%s: %d cells agree with LibreOffice" % (name, len(computed)))
    if mine_saved.get("B2") != ("number", "1"):
        print("saved: B2 lists %r, not the number 1" % (mine_saved.get("B2"),))
        failed = True
    for line in results[:20]:
        print("saved, openpyxl: " + line)
    if results:
        print("saved: %d stored results differ from the listing" % len(results))
        failed = True
    else:
        print("saved: openpyxl reads every formula's stored result as ostx lists it")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
