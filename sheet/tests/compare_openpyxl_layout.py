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
import re
import sys
import warnings


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "testsupport"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "ostx", "tests"))
import ostx_batches  # noqa: E402
import workbook_layout  # noqa: E402
from openpyxl.utils import column_index_from_string, get_column_letter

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


COORDINATE = re.compile(r"([A-Z]+)([0-9]+)$")


def row_col(coordinate):
    letters, row = COORDINATE.match(coordinate).groups()
    return int(row), column_index_from_string(letters)


def compare(run, problems):
    path = run.path
    if run.crash:
        problems.append("%s: ostx sheet dump ended with %s" % (os.path.basename(path), run.crash))
        return "crashed"
    ours = ostx_dump(run)
    if ours is None:
        return "refused"
    wb = workbook_layout.kept_layout(path)
    if wb is None:  # openpyxl cannot read it: nothing to compare with
        return "peer-refused"
    name = os.path.basename(path)

    def problem(text):
        problems.append("%s: %s" % (name, text))

    theirs = list(wb["sheets"])
    ours_sheets = [(n, v) for n, v, t in ours["sheets"] if t in (0, 2)]
    if sorted(ours_sheets) != sorted(theirs):
        problem("sheets %s vs %s" % (ours_sheets, theirs))
    names = set(wb["names"])
    # openpyxl keeps the built-in names (print areas, print titles, filters) on the sheets.
    ours_names = {n for n in ours["names"] if not n[0].startswith("_xlnm.")}
    if names and ours_names != names:
        problem("names %s vs %s" % (sorted(ours_names ^ names)[:10], len(names)))
    index = {n: i for i, (n, v, t) in enumerate(ours["sheets"])}
    for ws in wb["worksheets"]:
        if ws["title"] not in index:
            continue
        si = index[ws["title"]]
        # The engine holds 256 columns and 65,536 rows: a range past that edge is not there,
        # one that crosses it ends at it.
        merged = set()
        for min_col, min_row, max_col, max_row in ws["merged"]:
            if min_col > 256 or min_row > 65536:
                continue
            last = get_column_letter(min(max_col, 256)) + str(min(max_row, 65536))
            first = get_column_letter(min_col) + str(min_row)
            merged.add((si, first if first == last else first + ":" + last))
        ours_merged = {(s, r if r.split(":")[0] != r.split(":")[1] else r.split(":")[0])
                       for s, r in ours["merged"] if s == si}
        if ours_merged != merged:
            problem("sheet %d merged %s vs %s" % (si, sorted(ours_merged), sorted(merged)))
        for r, hidden, ht, custom in ws["rows"]:
            if r > 65536:
                continue
            got = ours["rows"].get((si, r))
            if hidden and (not got or got[1] != 1):
                problem("sheet %d row %d hidden, ours %s" % (si, r, got))
            if ht is not None and custom and got and got[0] != int(ht * 20):
                problem("sheet %d row %d height %s vs %s" % (si, r, got[0], int(ht * 20)))
        for lo, hi, hidden, custom, width in ws["cols"]:
            if lo is None or lo > 256:
                continue
            first = get_column_letter(lo)
            last = get_column_letter(min(hi or lo, 256))
            got = ours["cols"].get((si, "%s:%s" % (first, last)))
            if hidden and (not got or got[1] != 1):
                problem("sheet %d cols %s:%s hidden, ours %s" % (si, first, last, got))
            if custom and width and got and abs(got[0] - width) > 0.01:
                problem("sheet %d cols %s:%s width %s vs %s" % (si, first, last, got[0], width))
        frozen = ours["panes"].get(("frozen", si), False)
        if ws["frozen"]:
            if not frozen or ours["panes"].get(si) != ws["frozen"]:
                problem("sheet %d frozen at %s, ours %s %s" % (si, ws["frozen"], frozen,
                                                              ours["panes"].get(si)))
        elif frozen:
            problem("sheet %d frozen in ours only" % si)
        if ws["used"] is None:
            continue
        # openpyxl's cells are those of its used area, from A1: the listed ones, and the rest
        # as a new cell reads. Each is held against ours where we have that cell, in rows.
        rows, cols = ws["used"]
        listed = {(r, c): (coordinate, facts) for r, c, coordinate, *facts in ws["cells"]}
        default = tuple(ws["default"])
        places = set(listed)
        for s, coordinate in ours["cells"]:
            if s == si:
                r, c = row_col(coordinate)
                if r <= rows and c <= cols:
                    places.add((r, c))
        for place in sorted(places):
            coordinate, facts = listed.get(place, (None, default))
            coordinate = coordinate or get_column_letter(place[1]) + str(place[0])
            comment, covered, number_format, builtin, b, i = facts
            if comment is not None:
                got = ours["comments"].get((si, coordinate))
                want = comment.replace("\r\n", "\n").replace("\r", "\n")
                if got is None or got.replace("\r", "\n") != want:
                    problem("sheet %d comment %s %r vs %r" % (si, coordinate, got, want))
            got = ours["cells"].get((si, coordinate))
            # openpyxl gives the covered cells of a merged range a style of its own.
            if got is None or covered:
                continue
            (fmt_id, fmt), bold, italic = got
            # A built-in format is the engine's own text of that id (its locale's spelling).
            if builtin is not None and fmt_id < 164:
                if builtin != fmt_id:
                    problem("sheet %d %s format %d vs %d" % (si, coordinate, fmt_id, builtin))
            elif fmt != number_format:
                problem("sheet %d %s format %r vs %r" % (si, coordinate, fmt, number_format))
            if bold is not None and bold != b:
                problem("sheet %d %s bold %s vs %s" % (si, coordinate, bold, b))
            if italic is not None and italic != i:
                problem("sheet %d %s italic %s vs %s" % (si, coordinate, italic, i))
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
