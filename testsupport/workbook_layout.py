"""A package's layout as python3-openpyxl reads it: its sheets and their states, defined names,
and for each worksheet its merged ranges, row and column dimensions, frozen pane, comments, and
each cell's number format, bold and italic. The reading of a corpus file is kept by its contents
and the readers' versions (peer_verdicts.call), so that a later run takes the kept answer
instead of reading the package again.

An encrypted package that opens with the format's default password is decrypted first with
python3-msoffcrypto-tool. A package openpyxl cannot read gives None."""
import io
import warnings

import peer_verdicts
import strict_ooxml

PACKAGES = ["python3", "python3-openpyxl", "python3-et-xmlfile", "python3-msoffcrypto-tool"]
STATES = {"visible": 0, "hidden": 1, "veryHidden": 2}


def _book(path):
    import openpyxl
    warnings.simplefilter("ignore")
    try:
        return openpyxl.load_workbook(strict_ooxml.transitional(path), keep_links=False)
    except Exception:  # noqa: BLE001 - any failure: try the default password, then give up
        pass
    try:
        import msoffcrypto
        with open(path, "rb") as f:
            office = msoffcrypto.OfficeFile(f)
            office.load_key(password="VelvetSweatshop")
            plain = io.BytesIO()
            office.decrypt(plain)
        plain.seek(0)
        return openpyxl.load_workbook(plain, keep_links=False)
    except Exception:  # noqa: BLE001
        return None


def _facts(cell):
    """(comment text or None, covered by a merged range, number format, its built-in id or
    None, bold, italic)."""
    from openpyxl.cell.cell import MergedCell
    from openpyxl.styles.numbers import BUILTIN_FORMATS_REVERSE
    comment = cell.comment.text if cell.comment is not None else None
    fmt = cell.number_format
    return (comment, isinstance(cell, MergedCell), fmt, BUILTIN_FORMATS_REVERSE.get(fmt),
            bool(cell.font.b), bool(cell.font.i))


def layout(path):
    """The layout as plain values (see the module's text), or None."""
    from openpyxl.cell.cell import Cell
    wb = _book(path)
    if wb is None:
        return None
    names = set()
    for dn in wb.defined_names.definedName:
        names.add((dn.name.lower(), dn.localSheetId))
    for i, ws in enumerate(wb.worksheets):
        for n in getattr(ws, "defined_names", {}) or {}:
            names.add((n.lower(), i))
    sheets = []
    for ws in wb.worksheets:
        pane = ws.sheet_view.pane
        frozen = ws.freeze_panes if ws.freeze_panes and pane is not None and \
            pane.state in ("frozen", "frozenSplit") else None
        # Every position of the sheet's used area is a cell to openpyxl; those not in the file
        # all read as a new cell does: only the cells that differ from it are listed.
        default = _facts(Cell(ws, row=1, column=1))
        cells = []
        for row in ws.iter_rows():
            for cell in row:
                facts = _facts(cell)
                if facts != default:
                    cells.append((cell.row, cell.column, cell.coordinate) + facts)
        sheets.append({
            "title": ws.title,
            "merged": [(r.min_col, r.min_row, r.max_col, r.max_row)
                       for r in ws.merged_cells.ranges],
            "rows": [(r, bool(d.hidden), d.ht, bool(d.customHeight))
                     for r, d in ws.row_dimensions.items()],
            "cols": [(d.min, d.max, bool(d.hidden), bool(d.customWidth), d.width)
                     for d in ws.column_dimensions.values()],
            "frozen": frozen,
            "used": (ws.max_row, ws.max_column) if ws._current_row else None,
            "default": default,
            "cells": cells,
        })
    return {
        "sheets": [(ws.title, STATES.get(ws.sheet_state, 0))
                   for ws in wb.worksheets + wb.chartsheets],
        "names": sorted(names, key=repr),
        "worksheets": sheets,
    }


def kept_layout(path):
    """layout(path), or its kept answer."""
    return peer_verdicts.call("openpyxl-layout", layout, [path], PACKAGES,
                              [__file__, strict_ooxml.__file__])
