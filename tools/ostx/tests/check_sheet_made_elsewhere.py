#!/usr/bin/python3
"""Packages written by other programs, edited and saved by `ostx sheet edit`, read back by those
programs.

One workbook (a column of numbers, formulas over it, a second sheet pointing at the first) is
made four ways: python3-openpyxl (normal, and write-only, which writes no dimension element),
LibreOffice (a conversion of the openpyxl file: one soffice run) and gnumeric's ssconvert. Each:
- opens here with its formulas computed (a SUM over the column is 210, an AVERAGE 10.5);
- is edited (a row inserted above everything, a text typed into A1) and saved in place;
- every part of the saved package parses with a namespace-aware parser (xml.etree: an unbound
  prefix is an error);
- opens here again with the moved formulas' values, and openpyxl reads the typed text and the
  moved formula;
- one LibreOffice run over every saved package shows the text and the sum.

usage: check_sheet_made_elsewhere.py OSTX
"""
import csv
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import warnings
import zipfile
import xml.etree.ElementTree as ET

import openpyxl

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "testsupport"))
import libreoffice  # noqa: E402

TEXT = "typed by ostx"
CSV_FILTER = "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true,false,false,-1"
XML_PART = (".xml", ".rels", ".vml")


def rows():
    """The Data sheet's rows: a header, then n and n * 2 for n of 1 to 20; the sum and the
    average of the column beside the first rows."""
    out = [["n", "twice", "=SUM(A2:A21)", "=AVERAGE(A2:A21)"]]
    for n in range(1, 21):
        out.append([n, f"=A{n + 1}*2"])
    return out


def make_openpyxl(path, write_only):
    book = openpyxl.Workbook(write_only=write_only)
    if write_only:
        data = book.create_sheet("Data")
        other = book.create_sheet("Other")
    else:
        data = book.active
        data.title = "Data"
        other = book.create_sheet("Other")
    for row in rows():
        data.append(row)
    other.append(["see", "=Data!C1"])
    book.save(path)


def run(args, seconds=120):
    return subprocess.run(args, capture_output=True, timeout=seconds)


def cells(ostx, path):
    """{(sheet, cell): (kind, value)} of `ostx sheet cells`, or the failure text."""
    done = run([ostx, "sheet", "cells", path])
    if done.returncode != 0:
        return done.stderr.decode("utf-8", "replace").strip()
    out = {}
    for line in done.stdout.decode("utf-8", "replace").splitlines():
        fields = line.split("\t")
        if len(fields) >= 4:
            out[(fields[0], fields[1])] = (fields[2], fields[3])
    return out


def number_at(found, sheet, cell):
    kind, value = found.get((sheet, cell), ("none", ""))
    return float(value) if kind == "number" else f"{kind}:{value}"


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    ostx = argv[1]
    warnings.simplefilter("ignore")
    failures = []
    with tempfile.TemporaryDirectory(prefix="sheet-elsewhere-") as scratch:
        made = os.path.join(scratch, "made")
        os.makedirs(made)
        books = {}
        books["openpyxl"] = os.path.join(made, "openpyxl.xlsx")
        make_openpyxl(books["openpyxl"], False)
        books["openpyxl-write-only"] = os.path.join(made, "openpyxl-write-only.xlsx")
        make_openpyxl(books["openpyxl-write-only"], True)
        lo = os.path.join(scratch, "lo")
        os.makedirs(lo)
        libreoffice.convert(scratch, "xlsx:Calc MS Excel 2007 XML", lo, [books["openpyxl"]])
        books["libreoffice"] = os.path.join(made, "libreoffice.xlsx")
        shutil.move(os.path.join(lo, "openpyxl.xlsx"), books["libreoffice"])
        books["ssconvert"] = os.path.join(made, "ssconvert.xlsx")
        done = run(["ssconvert", "--export-type=Gnumeric_Excel:xlsx2", books["openpyxl"],
                    books["ssconvert"]])
        if done.returncode != 0 or not os.path.exists(books["ssconvert"]):
            failures.append(f"ssconvert made no workbook: {done.stderr!r}")
            del books["ssconvert"]

        edited = {}
        for maker, path in books.items():
            before = cells(ostx, path)
            if isinstance(before, str):
                failures.append(f"{maker}: does not open: {before}")
                continue
            for cell, want in (("C1", 210.0), ("D1", 10.5), ("B21", 40.0)):
                got = number_at(before, "Data", cell)
                if got != want:
                    failures.append(f"{maker}: Data!{cell} opens as {got}, not {want}")
            copy = os.path.join(scratch, maker + ".xlsx")
            shutil.copyfile(path, copy)
            done = run([ostx, "sheet", "edit", copy, "sheet", "0", "insert", "rows", "1", "1",
                        "select", "A1", "type", TEXT, "save"])
            if done.returncode != 0:
                failures.append(f"{maker}: edit and save failed: {done.stderr!r}")
                continue
            edited[maker] = copy

        for maker, path in edited.items():
            with zipfile.ZipFile(path) as z:
                for name in z.namelist():
                    if not name.lower().endswith(XML_PART):
                        continue
                    try:
                        ET.fromstring(z.read(name))
                    except ET.ParseError as error:
                        failures.append(f"{maker}: saved {name} does not parse: {error}")
            again = cells(ostx, path)
            if isinstance(again, str):
                failures.append(f"{maker}: the saved package does not open here: {again}")
            else:
                for sheet, cell, want in (("Data", "C2", 210.0), ("Data", "D2", 10.5),
                                          ("Other", "B1", 210.0)):
                    got = number_at(again, sheet, cell)
                    if got != want:
                        failures.append(f"{maker}: saved {sheet}!{cell} reads {got} here")
            try:
                book = openpyxl.load_workbook(path)
            except Exception as error:  # noqa: BLE001 - the reader's failure is the answer
                failures.append(f"{maker}: openpyxl cannot read the saved package: {error!r}")
                continue
            data = book["Data"]
            if data["A1"].value != TEXT or data["A2"].value != "n":
                failures.append(f"{maker}: openpyxl reads A1 {data['A1'].value!r}, "
                                f"A2 {data['A2'].value!r}")
            formula = str(data["C2"].value).replace("$", "").upper()
            if formula != "=SUM(A3:A22)":
                failures.append(f"{maker}: openpyxl reads C2 as {data['C2'].value!r}")

        outdir = os.path.join(scratch, "csv")
        os.makedirs(outdir)
        names = sorted(edited)
        try:
            args = libreoffice.convert_args(scratch, CSV_FILTER, outdir,
                                            [edited[m] for m in names])
            subprocess.run(args, capture_output=True, timeout=300)
        except subprocess.TimeoutExpired:
            failures.append("LibreOffice ran over its time")
        for maker in names:
            stem = os.path.splitext(os.path.basename(edited[maker]))[0]
            shown = glob.glob(os.path.join(glob.escape(outdir), glob.escape(stem) + "-Data.csv"))
            if not shown:
                failures.append(f"{maker}: LibreOffice does not read the saved package")
                continue
            with open(shown[0], encoding="utf-8", errors="replace", newline="") as f:
                table = list(csv.reader(f))
            if len(table) < 2 or table[0][:1] != [TEXT] or table[1][2:3] != ["210"]:
                failures.append(f"{maker}: LibreOffice shows {table[:2]!r}")

    for line in failures:
        print(line)
    print(f"{len(books)} workbooks made elsewhere, {len(edited)} edited and saved; "
          f"{len(failures)} failures")
    return 1 if failures or len(edited) < 4 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
