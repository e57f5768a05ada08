#!/usr/bin/python3
"""Lists the formulas of every .xlsx file under a folder, as openpyxl reads them.

Output, one record a line, fields tab-separated (tab, newline and backslash in a field written
as \\t, \\n and \\\\):
  B FILE                         a workbook opened
  S SHEET                        one of its sheets, in order
  N NAME                         one of its defined names (workbook or sheet scope)
  F SHEET-INDEX ROW COL TEXT     a cell formula without its leading "=" (row, column 0-based)
  X FILE REASON                  a file openpyxl could not read
Usage: list_xlsx_formulas.py FOLDER
"""
import os
import sys
import warnings

import openpyxl
try:
    from openpyxl.worksheet.formula import ArrayFormula
except ImportError:  # openpyxl before 3.1 keeps array formulas as their text
    ArrayFormula = ()


def field(text):
    return str(text).replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def names_of(book):
    names = []
    defined = book.defined_names
    try:
        items = list(defined.keys())  # openpyxl 3.1
        names.extend(items)
    except AttributeError:
        names.extend(d.name for d in getattr(defined, "definedName", []))
    for ws in book.worksheets:
        scoped = getattr(ws, "defined_names", None)
        if scoped:
            try:
                names.extend(scoped.keys())
            except AttributeError:
                pass
    return names


def main():
    warnings.simplefilter("ignore")
    out = sys.stdout
    for root, _dirs, files in sorted(os.walk(sys.argv[1])):
        for name in sorted(files):
            if not name.lower().endswith(".xlsx"):
                continue
            path = os.path.join(root, name)
            try:
                book = openpyxl.load_workbook(path, data_only=False)
            except Exception as e:  # damaged, encrypted or strict files
                out.write("X\t%s\t%s\n" % (field(path), field(type(e).__name__)))
                continue
            out.write("B\t%s\n" % field(path))
            sheets = book.sheetnames
            for s in sheets:
                out.write("S\t%s\n" % field(s))
            for n in names_of(book):
                out.write("N\t%s\n" % field(n))
            for index, ws in enumerate(book.worksheets):
                for row in ws.iter_rows():
                    for cell in row:
                        value = cell.value
                        if ArrayFormula and isinstance(value, ArrayFormula):
                            value = value.text
                        if isinstance(value, str) and cell.data_type == "f" and value.startswith("="):
                            out.write("F\t%d\t%d\t%d\t%s\n" % (index, cell.row - 1, cell.column - 1, field(value[1:])))


if __name__ == "__main__":
    main()
