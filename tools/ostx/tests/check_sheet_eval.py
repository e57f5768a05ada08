#!/usr/bin/python3
"""Display texts of `ostx sheet eval` held against LibreOffice Calc's.

Typed inputs go into column A and formulas over them into column B of one `ostx sheet eval`
run. openpyxl writes a workbook holding the values and number formats that typing gave here
(`ostx sheet input`) and the same formulas without formats; soffice exports it as CSV with the
cells as shown (LibreOffice infers the formats of formula cells itself); each shown text must
equal the display text of `ostx sheet eval`. Usage: check_sheet_eval.py OSTX
"""
import csv
import os
import subprocess
import sys
import tempfile

import openpyxl

TODAY = "2024-05-06"

# Typed inputs of column A (row = position + 1).
INPUTS = [
    "42",
    "-3.25",
    "1234567",
    "12%",
    "0.5%",
    "$1,234.50",
    "($5.00)",
    "1,234",
    "3/14/2024",
    "14-Mar-2024",
    "3/14",
    "13:45",
    "1:30 PM",
    "3/14/2024 8:15",
    "hello",
    "'123",
    "TRUE",
    "1E+3",
]

# Formulas of column B: (text, our display where LibreOffice differs for a reason given).
FORMULAS = [
    ("=A1+A2",),
    ("=(A1+A2)*2",),
    ("=A1/4",),
    ("=A1-A3",),
    ("=SUM(A1:A3)",),
    # A product takes the percent format of its first operand here; LibreOffice shows a plain
    # number.
    ("=A4*2", "24%"),
    ("=A6+1",),
    # A date plus days keeps the date format of the date here; LibreOffice infers its own short
    # date (two-digit year).
    ("=A9+1", "3/15/2024"),
    # A sum of times keeps the time format h:mm here, which wraps at 24 hours; LibreOffice
    # infers a duration [HH]:MM:SS.
    ("=A12+A12", "3:30"),
    ("=A1&A15",),
    ("=A1>A2",),
    ("=SUM(A1,A2,A8)",),
    ("=A1^2",),
    ("=-A2",),
    # "14-Mar-2024" stays text when typed here (and in LibreOffice's cell too), but LibreOffice
    # converts such text to a date in arithmetic; here text that is not a number is #VALUE!.
    ("=A9-A10", "#VALUE!"),
    # General shows at most ten significant digits here; LibreOffice's shows up to fifteen.
    ("=A18/A1", "23.80952381"),
]


def run(args):
    return subprocess.run(args, capture_output=True, text=True, timeout=120)


def input_value(ostx, text):
    """The value and format typing text gives here, as `ostx sheet input` prints them."""
    r = run([ostx, "sheet", "input", "--today", TODAY, text])
    fields = dict(line.split("\t", 1) for line in r.stdout.splitlines() if "\t" in line)
    kind, value, fmt = fields.get("kind"), fields.get("value", ""), fields.get("format", "")
    if kind in ("number", "integer"):
        return float(value), fmt
    if kind == "boolean":
        return value == "TRUE", fmt
    return value, fmt


def main():
    ostx = sys.argv[1]
    args = [ostx, "sheet", "eval", "--today", TODAY]
    args += [f"A{i}={t}" for i, t in enumerate(INPUTS, start=1)]
    args += [f"B{i}={f[0]}" for i, f in enumerate(FORMULAS, start=1)]
    r = run(args)
    if r.returncode != 0:
        print(f"ostx sheet eval failed ({r.returncode}): {r.stdout}{r.stderr}")
        return 1
    ours = {}
    for line in r.stdout.splitlines():
        cell, display, *_ = line.split("\t")
        ours[cell] = display

    failures = 0
    with tempfile.TemporaryDirectory() as work:
        book = openpyxl.Workbook()
        sheet = book.active
        for row, text in enumerate(INPUTS, start=1):
            value, fmt = input_value(ostx, text)
            cell = sheet.cell(row=row, column=1, value=value)
            if fmt:
                cell.number_format = fmt
        for row, (formula, *_) in enumerate(FORMULAS, start=1):
            sheet.cell(row=row, column=2, value=formula)
        sheet.column_dimensions["A"].width = 40
        sheet.column_dimensions["B"].width = 40
        path = os.path.join(work, "typed.xlsx")
        book.save(path)
        profile = "file://" + os.path.join(work, "profile")
        subprocess.run(
            ["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to",
             "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true",
             "--outdir", work, path],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=240)
        with open(os.path.join(work, "typed.csv"), encoding="utf-8", newline="") as f:
            shown = list(csv.reader(f))

    def theirs(row, col):
        return shown[row][col] if row < len(shown) and col < len(shown[row]) else ""

    checks = [(f"A{i}", theirs(i - 1, 0), None) for i in range(1, len(INPUTS) + 1)]
    checks += [(f"B{i}", theirs(i - 1, 1), f[1] if len(f) > 1 else None)
               for i, f in enumerate(FORMULAS, start=1)]
    for cell, lo, expected in checks:
        mine = ours.get(cell)
        wanted = expected if expected is not None else lo
        if expected is not None and expected == lo:
            failures += 1
            print(f"{cell}: LibreOffice now agrees ({lo!r}); drop the exception")
        elif mine != wanted:
            failures += 1
            print(f"{cell}: ostx {mine!r}, wanted {wanted!r}, LibreOffice {lo!r}")
    print(f"{len(checks) - failures} of {len(checks)} cells agree")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
