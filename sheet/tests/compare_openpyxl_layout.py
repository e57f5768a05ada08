#!/usr/bin/python3
"""Compares `ostx sheet dump --formats --layout` of every .xlsx and .xlsm of the corpus that both
sides open with python3-openpyxl's reading of it: sheet names and states, defined names with
their scopes, merged ranges, hidden rows and their heights, hidden columns and their widths,
frozen panes, comments, and each cell's number format, bold and italic.

    compare_openpyxl_layout.py [--shard K/N] OSTX CORPUS_DIR [--verbose]

--shard: the K-th of N shares of the packages.

Exits 0 when every compared fact agrees, 1 with the differences listed otherwise.
"""
import os
import sys
import warnings

import openpyxl

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "testsupport"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "ostx", "tests"))
import ostx_batches  # noqa: E402
import strict_ooxml  # noqa: E402
from openpyxl.cell.cell import MergedCell
from openpyxl.styles.numbers import BUILTIN_FORMATS_REVERSE
from openpyxl.utils import get_column_letter

warnings.simplefilter("ignore")


def unescape(text):
    """The inverse of ostx's name escaping: "\\\\" and "\\xHH"."""
    if "\\" not in text:
        return text  # most fields: nothing escaped
    out = bytearray()
    raw = text.encode("utf-8", "surrogateescape")
    i = 0
    while i < len(raw):
        if raw[i:i + 2] == b"\\\\":
            out += b"\\"
            i += 2
        elif raw[i:i + 2] == b"\\x":
            out.append(int(raw[i + 2:i + 4], 16))
            i += 4
        else:
            out.append(raw[i])
            i += 1
    return out.decode("utf-8", "replace")


def ostx_dump(run):
    """One file's share of a batch of `ostx sheet dump` (an ostx_batches FileRun), parsed; None
    when ostx refused the file."""
    if run.status != 0:
        return None
    out = {"sheets": [], "names": set(), "merged": set(), "rows": {}, "cols": {}, "panes": {},
           "comments": {}, "cells": {}}
    for line in run.out.decode("utf-8", "replace").splitlines():
        f = line.split("\t")
        if f[0] == "sheet":
            attrs = dict(a.split("=", 1) for a in f[3].split(" ") if "=" in a)
            out["sheets"].append((unescape(f[2]), int(attrs["visibility"]), int(attrs["type"])))
        elif f[0] == "name":
            scope = f[4]
            out["names"].add((unescape(f[3]).lower(),
                              None if scope == "workbook" else int(scope.split()[1])))
        elif f[0] == "merged":
            out["merged"].add((int(f[1]), f[2]))
        elif f[0] == "row":
            attrs = dict(a.split("=", 1) for a in f[3:])
            out["rows"][(int(f[1]), int(f[2]))] = (int(attrs["height"]), int(attrs["hidden"]))
        elif f[0] == "col":
            attrs = dict(a.split("=", 1) for a in f[3:])
            out["cols"][(int(f[1]), f[2])] = (float(attrs["width"]), int(attrs["hidden"]))
        elif f[0] == "pane":
            out["panes"][int(f[1])] = f[4].split("=")[1]
        elif f[0] == "window2":
            out["panes"].setdefault(("frozen", int(f[1])), f[2] == "frozen=1")
        elif f[0] == "comment":
            out["comments"][(int(f[1]), f[2])] = unescape("\t".join(f[3:]))
        elif f[0] == "cell":
            attrs = dict(a.split("=", 1) for a in f[3:] if "=" in a)
            font = attrs.get("font", "?").split(",")
            fmt_id, fmt = attrs.get("format", "0,General").split(",", 1)
            fmt = (int(fmt_id), unescape(fmt))
            bold = font[2] == "700" if len(font) > 2 else None
            italic = font[3] == "1" if len(font) > 3 else None
            out["cells"][(int(f[1]), f[2])] = (fmt, bold, italic)
    return out


def decrypted(path):
    """An encrypted package that opens without a password (the format's default one),
    decrypted by python3-msoffcrypto-tool and read by openpyxl; None otherwise."""
    try:
        import io
        import msoffcrypto
        with open(path, "rb") as f:
            office = msoffcrypto.OfficeFile(f)
            office.load_key(password="VelvetSweatshop")
            plain = io.BytesIO()
            office.decrypt(plain)
        plain.seek(0)
        return openpyxl.load_workbook(plain, keep_links=False)
    except Exception:
        return None


def compare(run, problems):
    path = run.path
    if run.crash:
        problems.append("%s: ostx sheet dump ended with %s" % (os.path.basename(path), run.crash))
        return "crashed"
    ours = ostx_dump(run)
    if ours is None:
        return "refused"
    try:
        wb = openpyxl.load_workbook(strict_ooxml.transitional(path), keep_links=False)
    except Exception:
        wb = decrypted(path)
        if wb is None:  # openpyxl cannot read it: nothing to compare with
            return "peer-refused"
    name = os.path.basename(path)

    def problem(text):
        problems.append("%s: %s" % (name, text))

    states = {"visible": 0, "hidden": 1, "veryHidden": 2}
    theirs = [(ws.title, states.get(ws.sheet_state, 0)) for ws in wb.worksheets + wb.chartsheets]
    ours_sheets = [(n, v) for n, v, t in ours["sheets"] if t in (0, 2)]
    if sorted(ours_sheets) != sorted(theirs):
        problem("sheets %s vs %s" % (ours_sheets, theirs))
    names = set()
    for dn in wb.defined_names.definedName:
        names.add((dn.name.lower(), dn.localSheetId))
    for i, ws in enumerate(wb.worksheets):
        for n in getattr(ws, "defined_names", {}) or {}:
            names.add((n.lower(), i))
    # openpyxl keeps the built-in names (print areas, print titles, filters) on the sheets.
    ours_names = {n for n in ours["names"] if not n[0].startswith("_xlnm.")}
    if names and ours_names != names:
        problem("names %s vs %s" % (sorted(ours_names ^ names)[:10], len(names)))
    index = {n: i for i, (n, v, t) in enumerate(ours["sheets"])}
    for ws in wb.worksheets:
        if ws.title not in index:
            continue
        si = index[ws.title]
        # The engine holds 256 columns and 65,536 rows: a range past that edge is not there,
        # one that crosses it ends at it.
        merged = set()
        for r in ws.merged_cells.ranges:
            if r.min_col > 256 or r.min_row > 65536:
                continue
            last = get_column_letter(min(r.max_col, 256)) + str(min(r.max_row, 65536))
            first = get_column_letter(r.min_col) + str(r.min_row)
            merged.add((si, first if first == last else first + ":" + last))
        ours_merged = {(s, r.replace(":", ":") if r.split(":")[0] != r.split(":")[1] else r)
                       for s, r in ours["merged"] if s == si}
        ours_merged = {(s, r if r.split(":")[0] != r.split(":")[1] else r.split(":")[0])
                       for s, r in ours_merged}
        merged = {(s, r) for s, r in merged}
        if ours_merged != merged:
            problem("sheet %d merged %s vs %s" % (si, sorted(ours_merged), sorted(merged)))
        for r, dim in ws.row_dimensions.items():
            if r > 65536:
                continue
            got = ours["rows"].get((si, r))
            if dim.hidden and (not got or got[1] != 1):
                problem("sheet %d row %d hidden, ours %s" % (si, r, got))
            if dim.ht is not None and dim.customHeight and got and got[0] != int(dim.ht * 20):
                problem("sheet %d row %d height %s vs %s" % (si, r, got[0], int(dim.ht * 20)))
        for key, dim in ws.column_dimensions.items():
            if dim.min is None or dim.min > 256:
                continue
            first = get_column_letter(dim.min)
            last = get_column_letter(min(dim.max or dim.min, 256))
            got = ours["cols"].get((si, "%s:%s" % (first, last)))
            if dim.hidden and (not got or got[1] != 1):
                problem("sheet %d cols %s:%s hidden, ours %s" % (si, first, last, got))
            if dim.customWidth and dim.width and got and abs(got[0] - dim.width) > 0.01:
                problem("sheet %d cols %s:%s width %s vs %s" % (si, first, last, got[0],
                                                               dim.width))
        frozen = ours["panes"].get(("frozen", si), False)
        if ws.freeze_panes and ws.sheet_view.pane is not None and \
                ws.sheet_view.pane.state in ("frozen", "frozenSplit"):
            if not frozen or ours["panes"].get(si) != ws.freeze_panes:
                problem("sheet %d frozen at %s, ours %s %s" % (si, ws.freeze_panes, frozen,
                                                              ours["panes"].get(si)))
        elif frozen:
            problem("sheet %d frozen in ours only" % si)
        for row in ws.iter_rows():
            for cell in row:
                if cell.comment is not None:
                    got = ours["comments"].get((si, cell.coordinate))
                    want = cell.comment.text.replace("\r\n", "\n").replace("\r", "\n")
                    if got is None or got.replace("\r", "\n") != want:
                        problem("sheet %d comment %s %r vs %r" % (si, cell.coordinate, got,
                                                                 want))
                got = ours["cells"].get((si, cell.coordinate))
                # openpyxl gives the covered cells of a merged range a style of its own.
                if got is None or isinstance(cell, MergedCell):
                    continue
                (fmt_id, fmt), bold, italic = got
                # A built-in format is the engine's own text of that id (its locale's spelling).
                builtin = BUILTIN_FORMATS_REVERSE.get(cell.number_format)
                if builtin is not None and fmt_id < 164:
                    if builtin != fmt_id:
                        problem("sheet %d %s format %d vs %d" % (si, cell.coordinate, fmt_id,
                                                                builtin))
                elif fmt != cell.number_format:
                    problem("sheet %d %s format %r vs %r" % (si, cell.coordinate, fmt,
                                                            cell.number_format))
                if bold is not None and bold != bool(cell.font.b):
                    problem("sheet %d %s bold %s vs %s" % (si, cell.coordinate, bold,
                                                          cell.font.b))
                if italic is not None and italic != bool(cell.font.i):
                    problem("sheet %d %s italic %s vs %s" % (si, cell.coordinate, italic,
                                                            cell.font.i))
    return "compared"


def main(argv):
    argv = list(argv)
    shard = ostx_batches.take_shard(argv)
    if shard is None or len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    ostx, corpus = argv[1], argv[2]
    problems = []
    tally = {}
    paths = sorted(os.path.join(root, f) for root, _, files in os.walk(corpus) for f in files
                   if f.endswith((".xlsx", ".xlsm")))[shard[0]::shard[1]]
    # ostx reads the files in a few processes rather than one each.
    runs = ostx_batches.run_files([ostx, "sheet", "dump", "--formats", "--layout"], paths, 120)
    for run in ostx_batches.file_runs(runs):
        outcome = compare(run, problems)
        tally[outcome] = tally.get(outcome, 0) + 1
    print(" ".join("%s=%d" % kv for kv in sorted(tally.items())))
    for p in problems[:200 if "--verbose" in argv else 60]:
        print(p)
    print("%d differences" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
