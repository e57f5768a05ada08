#!/usr/bin/python3
"""Lists the formulas of .xlsx files (those given, and every one under the folders given), as
openpyxl reads them, and with --values every other cell's constant value too.

Output, one record a line, fields tab-separated (tab, newline and backslash in a field written
as \\t, \\n and \\\\):
  B FILE                         a workbook opened
  S SHEET                        one of its sheets, in order
  N NAME [TEXT]                  one of its defined names (workbook or sheet scope), with the
                                 text it stands for when it has one
  F SHEET-INDEX ROW COL TEXT     a cell formula without its leading "=" (row, column 0-based)
  V SHEET-INDEX ROW COL KIND TEXT  a constant (--values): KIND n number (round-trip digits;
                                 dates and times as serial numbers), s text, b boolean (0, 1),
                                 e error ("#N/A", ...)
  X FILE REASON                  a file openpyxl could not read
Usage: list_xlsx_formulas.py [--values] FOLDER-OR-FILE...
"""
import datetime
import os
import sys
import warnings

import openpyxl
from openpyxl.utils.datetime import to_excel
try:
    from openpyxl.worksheet.formula import ArrayFormula
except ImportError:  # openpyxl before 3.1 keeps array formulas as their text
    ArrayFormula = ()


def field(text):
    return str(text).replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def names_of(book):
    """(name, text) of every defined name; text is "" where openpyxl keeps none."""
    names = []
    defined = book.defined_names
    try:
        names.extend((key, defined[key].attr_text or "") for key in defined.keys())  # 3.1
    except AttributeError:
        names.extend((d.name, d.attr_text or "") for d in getattr(defined, "definedName", []))
    for ws in book.worksheets:
        scoped = getattr(ws, "defined_names", None)
        if scoped:
            try:
                names.extend((key, scoped[key].attr_text or "") for key in scoped.keys())
            except AttributeError:
                pass
    return names


def constant(value, epoch):
    """KIND and TEXT of a constant cell, or None for an empty one."""
    if value is None:
        return None
    if isinstance(value, bool):
        return "b", "1" if value else "0"
    if isinstance(value, (int, float)):
        return "n", repr(float(value))
    if isinstance(value, (datetime.datetime, datetime.date, datetime.time, datetime.timedelta)):
        serial = to_excel(value, epoch) if epoch else to_excel(value)
        return "n", repr(float(serial))
    return "s", str(value)


def xlsx_files(paths):
    """The .xlsx files among paths and under the folders among them, each folder in name order."""
    for path in map(os.path.normpath, paths):
        if not os.path.isdir(path):
            yield path
            continue
        for root, dirs, files in os.walk(path):
            dirs.sort()
            for name in sorted(files):
                if name.lower().endswith(".xlsx"):
                    yield os.path.join(root, name)


def main():
    warnings.simplefilter("ignore")
    args = sys.argv[1:]
    values = "--values" in args
    out = sys.stdout
    for path in xlsx_files([a for a in args if a != "--values"]):
        try:
            book = openpyxl.load_workbook(path, data_only=False)
        except Exception as e:  # damaged, encrypted or strict files
            out.write("X\t%s\t%s\n" % (field(path), field(type(e).__name__)))
            continue
        out.write("B\t%s\n" % field(path))
        sheets = book.sheetnames
        for s in sheets:
            out.write("S\t%s\n" % field(s))
        for n, text in names_of(book):
            out.write("N\t%s\t%s\n" % (field(n), field(text)))
        epoch = getattr(book, "epoch", None)
        for index, ws in enumerate(book.worksheets):
            for row in ws.iter_rows():
                for cell in row:
                    value = cell.value
                    if ArrayFormula and isinstance(value, ArrayFormula):
                        value = value.text
                    if isinstance(value, str) and cell.data_type == "f" and value.startswith("="):
                        out.write("F\t%d\t%d\t%d\t%s\n" % (index, cell.row - 1, cell.column - 1, field(value[1:])))
                    elif values:
                        kind_text = ("e", str(value)) if cell.data_type == "e" else constant(value, epoch)
                        if kind_text:
                            out.write("V\t%d\t%d\t%d\t%s\t%s\n" % (index, cell.row - 1, cell.column - 1,
                                                                  kind_text[0], field(kind_text[1])))


if __name__ == "__main__":
    main()
