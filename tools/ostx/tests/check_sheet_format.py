#!/usr/bin/python3
"""Display texts of `ostx sheet format` held against LibreOffice Calc's.

openpyxl writes a workbook of values with explicit number formats; soffice exports it as CSV
with the cells as shown; each shown text must equal what `ostx sheet format VALUE FORMAT`
prints.

Usage: check_sheet_format.py [--peer | --regenerate] OSTX
  (no mode)     compares ours with LibreOffice's texts stored in sheet_format_libreoffice.tsv;
  --peer        asks LibreOffice now and compares ours, and the stored table, with its texts;
  --regenerate  asks LibreOffice now and writes the table.
"""
import csv
import os
import sys
import tempfile

import openpyxl

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "testsupport"))
import libreoffice  # noqa: E402
from ostx_cases import run_cases  # noqa: E402

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sheet_format_libreoffice.tsv")

# (value, format[, our text where LibreOffice differs for a reason given]). Bracket conditions, scaling commas and zero sections are left out: this
# engine chooses sections by sign alone and does not scale.
CASES = [
    (1234.5678, "0.00"),
    (0.125, "0.00"),
    (1234567.891, "#,##0.00"),
    (-1234.5, "#,##0.00"),
    (42, "00000"),
    (1234.5, "#,##0.0#"),
    (-5, "0;(0)"),
    (-5, "0.00;[Red]-0.00"),
    (-1234.5, "#,##0_);(#,##0)"),
    (0.125, "0.0%"),
    (0.5, "0%"),
    (-0.25, "0.00%"),
    (12345, "0.00E+00"),
    (0.00012345, "0.00E+00"),
    (-12345678, "0.000E+00"),
    (2.5, "# ?/?"),
    (2.9, "# ?/?"),
    (0.75, "# ?/?"),
    (3.14159, "# ??/??"),
    (40179, "m/d/yyyy"),
    (40179, "d-mmm-yy"),
    (40179, "dddd, mmmm d, yyyy"),
    (40179, "yyyy-mm-dd"),
    # Before 1 March 1900 the two date systems part: this engine counts 29 February 1900 as
    # serial 60 (as stored workbooks expect), LibreOffice does not, so it shows a day earlier.
    (59, "m/d/yyyy", "2/28/1900"),
    (61, "m/d/yyyy"),
    (2958465, "m/d/yyyy"),
    (0.75, "h:mm AM/PM"),
    (0.25, "h:mm:ss AM/PM"),
    # Times are rounded to the nearest second here and cut down to it by LibreOffice.
    (0.5208333333, "h:mm", "12:30"),
    (0.99993, "hh:mm:ss", "23:59:54"),
    (0.5204, "h:mm"),
    (40179.75, "m/d/yyyy h:mm"),
    (1.5, "[h]:mm"),
    (2.25, "[h]:mm:ss"),
    (0.0017361111, "mm:ss.0", "02:30.0"),
    (0.001735, "mm:ss.0"),
    (1234.5, "\"$\"#,##0.00"),
    (5, "\"Total \"0"),
]


def ask_libreoffice():
    """LibreOffice's shown text of every case, in order."""
    with tempfile.TemporaryDirectory() as work:
        book = openpyxl.Workbook()
        sheet = book.active
        for row, (value, fmt, *_) in enumerate(CASES, start=1):
            cell = sheet.cell(row=row, column=1, value=value)
            cell.number_format = fmt
        sheet.column_dimensions["A"].width = 60
        path = os.path.join(work, "formats.xlsx")
        book.save(path)
        libreoffice.convert(work, "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true",
                            work, [path])
        with open(os.path.join(work, "formats.csv"), encoding="utf-8", newline="") as f:
            shown = [row[0] if row else "" for row in csv.reader(f)]
    if len(shown) < len(CASES):
        raise RuntimeError(f"LibreOffice gave {len(shown)} rows for {len(CASES)} cases")
    return shown[:len(CASES)]


def case_fields(value, fmt):
    return (repr(float(value)), fmt)


def read_table():
    """The stored texts in case order; a case missing from the table (or changed) has None."""
    _settings, rows = libreoffice.read_table(TABLE)
    stored = {(value, fmt): shown for value, fmt, shown in rows}
    return [stored.get(case_fields(value, fmt)) for value, fmt, *_ in CASES]


def judge(ostx, shown):
    """Ours against LibreOffice's texts `shown`, case by case; the number of disagreements."""
    failures = 0
    answers = run_cases(ostx, ["sheet", "format"], [case_fields(c[0], c[1]) for c in CASES])
    for (value, fmt, *ours_expected), theirs, (status, lines) in zip(CASES, shown, answers):
        if theirs is None:
            failures += 1
            print(f"{value!r} in {fmt!r}: no text of LibreOffice's; regenerate the table")
            continue
        ours = lines[0].split("\t")[0] if lines else ""
        wanted = ours_expected[0] if ours_expected else theirs
        if ours_expected and ours_expected[0] == theirs:
            failures += 1
            print(f"{value!r} in {fmt!r}: LibreOffice now agrees; drop the exception")
        elif status != 0 or ours != wanted:
            failures += 1
            print(f"{value!r} in {fmt!r}: ostx {ours!r} (status {status}), "
                  f"wanted {wanted!r}, LibreOffice {theirs!r}")
    print(f"{len(CASES) - failures} of {len(CASES)} formats agree")
    return failures


def main():
    args = sys.argv[1:]
    mode = args.pop(0) if args and args[0] in ("--peer", "--regenerate") else None
    if mode == "--regenerate":
        rows = [case_fields(c[0], c[1]) + (shown,) for c, shown in zip(CASES, ask_libreoffice())]
        libreoffice.write_table(
            TABLE, "LibreOffice Calc's shown text of each case of check_sheet_format.py (value, "
            "number format, text).\nWritten by check_sheet_format.py --regenerate.", {}, rows)
        print(f"wrote {TABLE}")
        return 0
    if len(args) != 1:
        print(__doc__)
        return 2
    stored = read_table()
    if mode is None:
        return 1 if judge(args[0], stored) else 0
    fresh = ask_libreoffice()
    failures = judge(args[0], fresh)
    stale = [(c, a, b) for c, a, b in zip(CASES, stored, fresh) if a != b]
    for (value, fmt, *_), a, b in stale:
        print(f"{value!r} in {fmt!r}: stored {a!r}, LibreOffice now {b!r}")
    if stale:
        print(f"{len(stale)} stored texts are not LibreOffice's now: run "
              "check_sheet_format.py --regenerate")
    return 1 if failures or stale else 0


if __name__ == "__main__":
    sys.exit(main())
