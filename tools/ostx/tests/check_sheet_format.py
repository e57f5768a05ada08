#!/usr/bin/python3
"""Display texts of `ostx sheet format` held against LibreOffice Calc's.

openpyxl writes a workbook of values with explicit number formats; soffice exports it as CSV
with the cells as shown; each shown text must equal what `ostx sheet format VALUE FORMAT`
prints. Usage: check_sheet_format.py OSTX
"""
import csv
import os
import subprocess
import sys
import tempfile

import openpyxl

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


def main():
    ostx = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        book = openpyxl.Workbook()
        sheet = book.active
        for row, (value, fmt, *_) in enumerate(CASES, start=1):
            cell = sheet.cell(row=row, column=1, value=value)
            cell.number_format = fmt
        sheet.column_dimensions["A"].width = 60
        path = os.path.join(work, "formats.xlsx")
        book.save(path)
        profile = "file://" + os.path.join(work, "profile")
        subprocess.run(
            ["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to",
             "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true",
             "--outdir", work, path],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=240)
        with open(os.path.join(work, "formats.csv"), encoding="utf-8", newline="") as f:
            shown = [row[0] if row else "" for row in csv.reader(f)]
        if len(shown) < len(CASES):
            print(f"LibreOffice gave {len(shown)} rows for {len(CASES)} cases")
            return 1
        for (value, fmt, *ours_expected), theirs in zip(CASES, shown):
            run = subprocess.run([ostx, "sheet", "format", repr(float(value)), fmt],
                                 capture_output=True, text=True, timeout=60)
            ours = run.stdout.rstrip("\n").split("\t")[0]
            wanted = ours_expected[0] if ours_expected else theirs
            if ours_expected and ours_expected[0] == theirs:
                failures += 1
                print(f"{value!r} in {fmt!r}: LibreOffice now agrees; drop the exception")
            elif run.returncode != 0 or ours != wanted:
                failures += 1
                print(f"{value!r} in {fmt!r}: ostx {ours!r} (status {run.returncode}), "
                      f"wanted {wanted!r}, LibreOffice {theirs!r}")
    print(f"{len(CASES) - failures} of {len(CASES)} formats agree")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
