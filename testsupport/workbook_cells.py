"""The cells of a workbook as the python readers see them: python3-xlrd for .xls files, and
python3-openpyxl for packages (values as cached in the file, and the formula texts). Each
reading of a corpus file is kept by its contents and the readers' versions (peer_verdicts.call),
so that a later run takes the kept answer instead of reading the file again."""
import os
import re

import peer_verdicts
import strict_ooxml

ERRORS = {0x00: "#NULL!", 0x07: "#DIV/0!", 0x0F: "#VALUE!", 0x17: "#REF!", 0x1D: "#NAME?",
          0x24: "#NUM!", 0x2A: "#N/A"}
ESCAPED = re.compile(r"_x([0-9A-Fa-f]{4})_")
XLRD = ["python3", "python3-xlrd"]
OPENPYXL = ["python3", "python3-openpyxl", "python3-et-xmlfile"]


def address(row, col):
    letters = ""
    col += 1
    while col:
        col, rest = divmod(col - 1, 26)
        letters = chr(65 + rest) + letters
    return f"{letters}{row + 1}"


def xlrd_cells(path):
    import xlrd
    book = xlrd.open_workbook(path, on_demand=True, logfile=open(os.devnull, "w"))
    cells = {}
    try:
        for index in range(book.nsheets):
            sheet = book.sheet_by_index(index)
            for r in range(sheet.nrows):
                for c, cell in enumerate(sheet.row(r)):
                    if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                        continue
                    if cell.ctype == xlrd.XL_CELL_TEXT:
                        value = ("text", cell.value)
                    elif cell.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
                        value = ("number", float(cell.value))
                    elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
                        value = ("boolean", "TRUE" if cell.value else "FALSE")
                    else:
                        value = ("error", ERRORS.get(cell.value, "#ERR!"))
                    cells[(sheet.name, address(r, c))] = value
            book.unload_sheet(index)
    finally:
        book.release_resources()
    return cells


def openpyxl_cells(path):
    return openpyxl_cells_of(strict_ooxml.transitional(path))


def openpyxl_cells_of(path):
    import datetime
    import openpyxl
    from openpyxl.utils.datetime import to_excel
    book = openpyxl.load_workbook(path, read_only=True, data_only=True)
    cells = {}
    try:
        for sheet in book.worksheets:
            # The stored dimension may be wrong (some writers leave A1): read every row.
            sheet.reset_dimensions()
            for row in sheet.iter_rows():
                for cell in row:
                    value = getattr(cell, "value", None)
                    if value is None:
                        continue
                    if isinstance(value, bool):
                        value = ("boolean", "TRUE" if value else "FALSE")
                    elif isinstance(value, (int, float)):
                        value = ("number", float(value))
                    elif isinstance(value, (datetime.datetime, datetime.date, datetime.time,
                                            datetime.timedelta)):
                        # openpyxl's date and time objects are rounded (to the millisecond):
                        # the serial comes back to about 1e-8 of a day.
                        value = ("date", float(to_excel(value, book.epoch)))
                    elif cell.data_type == "e":
                        value = ("error", str(value))
                    else:
                        # openpyxl leaves ECMA-376's escaped characters (_x000D_) as written.
                        value = ("text", ESCAPED.sub(lambda m: chr(int(m.group(1), 16)),
                                                     str(value)))
                    cells[(sheet.title, cell.coordinate)] = value
    finally:
        book.close()
    formulas = {}
    book = openpyxl.load_workbook(path, read_only=True)
    try:
        for sheet in book.worksheets:
            sheet.reset_dimensions()
            for row in sheet.iter_rows():
                for cell in row:
                    value = getattr(cell, "value", None)
                    if getattr(cell, "data_type", None) == "f" and isinstance(value, str):
                        formulas[(sheet.title, cell.coordinate)] = value
    finally:
        book.close()
    return cells, formulas


def kept_xlrd_cells(path):
    """xlrd_cells(path), or its kept answer."""
    return peer_verdicts.call("xlrd-cells", xlrd_cells, [path], XLRD, [__file__])


def kept_openpyxl_cells(path):
    """openpyxl_cells(path), or its kept answer."""
    return peer_verdicts.call("openpyxl-cells", openpyxl_cells, [path], OPENPYXL,
                              [__file__, strict_ooxml.__file__])
