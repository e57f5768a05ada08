#!/usr/bin/python3
"""Reads workbooks the engine saved with outside readers and compares them with what the engine
expected to write.

    check_xls_saved.py CASES_FILE

Each line of CASES_FILE names one saved workbook:
    ORIGINAL<TAB>SAVED<TAB>EXPECTED<TAB>PASSWORD (may be empty)<TAB>LIBREOFFICE (0 or 1)
EXPECTED lists the cells the engine holds, one a line: SHEET<TAB>ROW<TAB>COL<TAB>KIND<TAB>VALUE
with KIND n (number), s (text), t (a formula's text result: not asked of LibreOffice, which
recalculates), b (boolean) or e (error code).

Checks, per workbook:
- python3-olefile: the saved compound file holds the same streams as the original, each
  byte-identical but "Workbook";
- python3-msoffcrypto-tool (with a password): the saved file decrypts with it;
- python3-xlrd: every expected cell reads back with its value, and every sheet is there;
- LibreOffice (when asked): every sheet converted to CSV as shown holds the expected texts
  (one LibreOffice process converts every workbook asked for).
Prints one line per problem and exits 1 when there is any.
"""
import csv
import glob
import io
import os
import subprocess
import sys
import tempfile

import msoffcrypto
import olefile
import xlrd

problems = []


def problem(path, text):
    problems.append("%s: %s" % (os.path.basename(path), text))


def streams(path):
    out = {}
    with olefile.OleFileIO(path) as f:
        for entry in f.listdir(streams=True, storages=False):
            name = "/".join(entry)
            if name.lower() == "workbook":
                name = "Workbook"
            out[name] = f.openstream(entry).read()
    return out


def read_expected(path):
    cells = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            sheet, row, col, kind, value = line.rstrip("\n").split("\t", 4)
            cells.append((int(sheet), int(row), int(col), kind, value))
    return cells


def check_xlrd(saved, data, expected):
    book = xlrd.open_workbook(file_contents=data)
    for sheet_index, row, col, kind, value in expected:
        if sheet_index >= book.nsheets:
            problem(saved, "sheet %d missing" % sheet_index)
            return
        sheet = book.sheet_by_index(sheet_index)
        where = "sheet %d %d,%d" % (sheet_index, row, col)
        if row >= sheet.nrows or col >= sheet.ncols:
            problem(saved, "%s: no cell (xlrd)" % where)
            continue
        cell = sheet.cell(row, col)
        if kind == "n":
            ok = cell.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE) and \
                abs(cell.value - float(value)) <= 1e-9 * max(1.0, abs(float(value)))
        elif kind in ("s", "t"):
            ok = cell.ctype == xlrd.XL_CELL_TEXT and cell.value == value
        elif kind == "b":
            ok = cell.ctype == xlrd.XL_CELL_BOOLEAN and int(cell.value) == int(value)
        else:
            ok = cell.ctype == xlrd.XL_CELL_ERROR and int(cell.value) == int(value)
        if not ok:
            problem(saved, "%s: xlrd reads %r (type %d), expected %s %r" %
                    (where, cell.value, cell.ctype, kind, value))


def decrypted(data, password):
    office = msoffcrypto.OfficeFile(io.BytesIO(data))
    office.load_key(password=password)
    plain = io.BytesIO()
    office.decrypt(plain)
    return plain.getvalue()


def xlrd_reads(path, password):
    """Whether xlrd reads the original at all (a few corpus files trip its assertions)."""
    try:
        with open(path, "rb") as f:
            data = f.read()
        xlrd.open_workbook(file_contents=decrypted(data, password) if password else data)
        return True
    except Exception:
        return False


def convert_with_libreoffice(saved_files, out_dir, profile):
    """Every workbook's sheets to CSV as shown, in one LibreOffice process; False on failure."""
    filt = "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true,false,false,-1"
    run = subprocess.run(["soffice", "-env:UserInstallation=file://" + profile, "--headless",
                          "--convert-to", filt, "--outdir", out_dir] + saved_files,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         timeout=120 + 10 * len(saved_files))
    return run.returncode == 0


def check_libreoffice(saved, expected, out_dir):
    base = os.path.splitext(os.path.basename(saved))[0]
    # One file per sheet, named after the workbook and the sheet (names of other workbooks
    # may start with this one's).
    files = sorted(name for name in glob.glob(os.path.join(out_dir, base + "*.csv"))
                   if os.path.basename(name) == base + ".csv" or
                   os.path.basename(name).startswith(base + "-"))
    if not files:
        problem(saved, "LibreOffice wrote no CSV")
        return
    sheets = []
    for name in files:
        with open(name, encoding="utf-8", newline="") as f:
            sheets.append(list(csv.reader(f)))
    # In sheet order when several.
    if len(files) > 1:
        order = {}
        book = xlrd.open_workbook(saved, on_demand=True)
        for i, sheet_name in enumerate(book.sheet_names()):
            order[os.path.join(out_dir, base + "-" + sheet_name + ".csv")] = i
        sheets = [s for _, s in sorted(zip([order.get(f, 999) for f in files], sheets),
                                       key=lambda pair: pair[0])]
    for sheet_index, row, col, kind, value in expected:
        if kind != "s" or sheet_index >= len(sheets):
            continue
        rows = sheets[sheet_index]
        shown = rows[row][col] if row < len(rows) and col < len(rows[row]) else None
        if shown != value:
            problem(saved, "sheet %d %d,%d: LibreOffice shows %r, expected %r" %
                    (sheet_index, row, col, shown, value))


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        cases = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    for original, saved, expected_path, password, libreoffice in cases:
        old = streams(original)
        new = streams(saved)
        if sorted(old) != sorted(new):
            problem(saved, "streams %s, expected %s" % (sorted(new), sorted(old)))
        for name in old:
            if name != "Workbook" and name in new and old[name] != new[name]:
                problem(saved, "stream %s changed" % name)
        with open(saved, "rb") as f:
            data = f.read()
        if password:
            data = decrypted(data, password)
        if xlrd_reads(original, password):
            try:
                check_xlrd(saved, data, read_expected(expected_path))
            except Exception as e:  # what xlrd read from the original it must read from the copy
                problem(saved, "xlrd fails: %r" % e)
    # The sheets' CSV files are put in order by their names as xlrd lists them.
    shown = [(saved, expected_path) for original, saved, expected_path, password, libreoffice
             in cases if libreoffice == "1" and not password and xlrd_reads(original, None)]
    if shown:
        with tempfile.TemporaryDirectory() as tmp:
            out_dir = os.path.join(tmp, "out")
            if not convert_with_libreoffice([saved for saved, _ in shown], out_dir,
                                            os.path.join(tmp, "profile")):
                problem(shown[0][0], "LibreOffice failed")
            else:
                for saved, expected_path in shown:
                    check_libreoffice(saved, read_expected(expected_path), out_dir)
    for p in problems:
        print(p)
    print("%d workbooks, %d problems" % (len(cases), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
