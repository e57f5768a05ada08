#!/usr/bin/python3
"""Binary workbooks edited and saved by `ostx sheet edit`, read by outside programs.

A sample of the corpus's .xls files that open for editing (one in every STRIDE, in name order)
and poi/spreadsheet/password.xls (RC4, password "password") are copied; in each, a text and a
number are typed below the first worksheet's used range and the workbook is saved. Then:
- LibreOffice (one soffice run, its own profile) converts every saved file to CSV, every sheet
  with cells as shown: the typed text and number appear;
- python3-xlrd reads the typed cells' values;
- python3-olefile lists the same streams in the saved file as in the original, and every one
  but "Workbook" holds the same bytes;
- the encrypted file opens again with its password (ostx sheet cells) and shows the text.

usage: check_sheet_saved_corpus.py CORPUS_DIR OSTX
"""
import csv
import glob
import os
import shutil
import subprocess
import sys
import tempfile

import olefile
import xlrd

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "testsupport"))
import libreoffice  # noqa: E402

STRIDE = 12
TEXT = "typed by ostx"
NUMBER = "12.625"
ENCRYPTED = ("poi/spreadsheet/password.xls", "password")
CSV_FILTER = ("csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true,false,false,-1")


def run(args):
    return subprocess.run(args, capture_output=True, timeout=120)


def first_worksheet(ostx, path, password):
    """(screen index, last used row) of the first worksheet, from ostx sheet info; None when the
    workbook does not open for editing."""
    args = [ostx, "sheet", "info", path] + (["--password", password] if password else [])
    info = run(args)
    if info.returncode != 0:
        return None
    lines = [l.split("\t") for l in info.stdout.decode("utf-8", "replace").splitlines()]
    if any(l[0] == "lock" and l[1] != "none" for l in lines):
        return None
    for l in lines:
        if l[0] == "sheet" and l[2] == "worksheet":
            digits = "".join(ch for ch in l[3] if ch.isdigit())
            return int(l[1]), int(digits)
    return None


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    corpus, ostx = argv[1], argv[2]
    names = sorted(os.path.relpath(p, corpus)
                   for p in glob.glob(os.path.join(corpus, "**", "*.xls"), recursive=True))
    failures, edited = [], []
    with tempfile.TemporaryDirectory(prefix="sheet-saved-") as scratch:
        candidates = [(n, None) for n in names[::STRIDE]] + [ENCRYPTED]
        for number, (rel, password) in enumerate(candidates):
            copy = os.path.join(scratch, f"w{number}.xls")
            shutil.copyfile(os.path.join(corpus, rel), copy)
            os.chmod(copy, 0o600)
            where = first_worksheet(ostx, copy, password)
            if where is None:
                continue
            screen, last = where
            row = last + 2
            steps = ["sheet", str(screen), "select", f"A{row}", "type", TEXT, "select", f"B{row}",
                     "type", NUMBER, "save"]
            args = [ostx, "sheet", "edit", copy] + (["--password", password] if password else [])
            done = run(args + steps)
            if done.returncode != 0:
                failures.append(f"{rel}: edit and save failed: {done.stderr!r}")
                continue
            edited.append((rel, password, copy, screen, row))

        # The streams: the same list, the same bytes but the workbook stream's.
        for rel, password, copy, screen, row in edited:
            with olefile.OleFileIO(os.path.join(corpus, rel)) as before, \
                    olefile.OleFileIO(copy) as after:
                streams = sorted("/".join(s) for s in before.listdir())
                if streams != sorted("/".join(s) for s in after.listdir()):
                    failures.append(f"{rel}: the saved file's streams differ")
                    continue
                for name in streams:
                    if name != "Workbook" and \
                            before.openstream(name).read() != after.openstream(name).read():
                        failures.append(f"{rel}: stream {name} changed")

        # xlrd: the typed values.
        for rel, password, copy, screen, row in edited:
            if password:
                continue
            try:
                book = xlrd.open_workbook(copy, logfile=open(os.devnull, "w"))
            except Exception as e:
                failures.append(f"{rel}: xlrd cannot read the saved file: {e}")
                continue
            sheets = [s for s in book.sheets()]
            found = any(s.nrows >= row and s.ncols >= 2 and s.cell_value(row - 1, 0) == TEXT and
                        s.cell_value(row - 1, 1) == float(NUMBER) for s in sheets)
            if not found:
                failures.append(f"{rel}: xlrd does not read the typed cells in row {row}")

        # LibreOffice: every sheet as shown, one run over all the plain files.
        plain = [e for e in edited if not e[1]]
        outdir = os.path.join(scratch, "csv")
        os.makedirs(outdir)
        try:
            args = libreoffice.convert_args(scratch, CSV_FILTER, outdir, [e[2] for e in plain])
            subprocess.run(args, capture_output=True, timeout=600)
        except subprocess.TimeoutExpired:
            failures.append("LibreOffice ran over its time")
        for rel, password, copy, screen, row in plain:
            stem = os.path.splitext(os.path.basename(copy))[0]
            shown = False
            # One file a sheet: STEM-SHEET.csv (STEM.csv for a single sheet).
            paths = glob.glob(os.path.join(outdir, stem + "-*.csv")) + \
                glob.glob(os.path.join(outdir, stem + ".csv"))
            for path in paths:
                with open(path, encoding="utf-8", errors="replace", newline="") as f:
                    for line in csv.reader(f):
                        if len(line) >= 2 and line[0] == TEXT and line[1] == NUMBER:
                            shown = True
            if not shown:
                failures.append(f"{rel}: LibreOffice does not show the typed cells")

        # The encrypted file opens again with its password only.
        for rel, password, copy, screen, row in edited:
            if not password:
                continue
            again = run([ostx, "sheet", "cells", copy, f"A{row}", "--password", password])
            if TEXT not in again.stdout.decode("utf-8", "replace"):
                failures.append(f"{rel}: the saved encrypted file does not show the text: "
                                f"{again.stderr!r}")
            wrong = run([ostx, "sheet", "cells", copy, "--password", "not it"])
            if b"(0x07371732)" not in wrong.stderr:
                failures.append(f"{rel}: the saved encrypted file opens without its password")

    for line in failures:
        print(line)
    print(f"{len(edited)} workbooks edited and saved ({sum(1 for e in edited if e[1])} "
          f"encrypted); {len(failures)} failures")
    if not any(e[1] for e in edited):
        print("the encrypted workbook was not edited")
        return 1
    return 1 if failures or not edited else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
