#!/usr/bin/python3
"""Display texts of `ostx sheet eval` held against LibreOffice Calc's.

Typed inputs go into column A and formulas over them into column B of one `ostx sheet eval`
run. openpyxl writes a workbook holding the values and number formats that typing gave here
(`ostx sheet input`) and the same formulas without formats; soffice exports it as CSV with the
cells as shown (LibreOffice infers the formats of formula cells itself); each shown text must
equal the display text of `ostx sheet eval`.

With --random, random formulas over fixed data are computed by `ostx sheet eval --values`, by
gnumeric and by LibreOffice (sheet_eval_random.py): wherever the two peers agree, ours must agree.

Usage: check_sheet_eval.py [--peer | --regenerate | --random [--count N] [--seed S] [-v]] OSTX
  (no mode)     compares ours with LibreOffice's texts stored in sheet_eval_libreoffice.tsv,
                after checking that typing still gives the values and formats it was made from;
  --peer        asks LibreOffice now and compares ours, and the stored table, with its texts;
  --regenerate  asks LibreOffice now and writes the table;
  --random      the random formulas (360 by default, seed 41; -v lists where the peers differ).
"""
import collections
import csv
import os
import subprocess
import sys
import tempfile

import openpyxl

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "testsupport"))
import libreoffice  # noqa: E402
from ostx_cases import run_cases  # noqa: E402

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sheet_eval_libreoffice.tsv")

TODAY = "2024-05-06"

# Typed inputs of column A (row = position + 1).
INPUTS = [
    "42",
    "-3.25",
    "1234567",
    "12%",
    "0.5%",
    "$1,234.50",
    "($5.00)",
    "1,234",
    "3/14/2024",
    "14-Mar-2024",
    "3/14",
    "13:45",
    "1:30 PM",
    "3/14/2024 8:15",
    "hello",
    "'123",
    "TRUE",
    "1E+3",
]

# Formulas of column B: (text, our display where LibreOffice differs for a reason given).
FORMULAS = [
    ("=A1+A2",),
    ("=(A1+A2)*2",),
    ("=A1/4",),
    ("=A1-A3",),
    ("=SUM(A1:A3)",),
    # A product takes the percent format of its first operand here; LibreOffice shows a plain
    # number.
    ("=A4*2", "24%"),
    ("=A6+1",),
    # A date plus days keeps the date format of the date here; LibreOffice infers its own short
    # date (two-digit year).
    ("=A9+1", "3/15/2024"),
    # A sum of times keeps the time format h:mm here, which wraps at 24 hours; LibreOffice
    # infers a duration [HH]:MM:SS.
    ("=A12+A12", "3:30"),
    ("=A1&A15",),
    ("=A1>A2",),
    ("=SUM(A1,A2,A8)",),
    ("=A1^2",),
    ("=-A2",),
    # "14-Mar-2024" stays text when typed here (and in LibreOffice's cell too), but LibreOffice
    # converts such text to a date in arithmetic; here text that is not a number is #VALUE!.
    ("=A9-A10", "#VALUE!"),
    # General shows at most ten significant digits here; LibreOffice's shows up to fifteen.
    ("=A18/A1", "23.80952381"),
]


def typed_values(ostx):
    """The value and format typing each input gives here, as `ostx sheet input` prints them, in
    one run."""
    typed = []
    for _status, lines in run_cases(ostx, ["sheet", "input", "--today", TODAY], INPUTS):
        fields = dict(line.split("\t", 1) for line in lines if "\t" in line)
        kind, value, fmt = fields.get("kind"), fields.get("value", ""), fields.get("format", "")
        if kind in ("number", "integer"):
            typed.append((float(value), fmt))
        elif kind == "boolean":
            typed.append((value == "TRUE", fmt))
        else:
            typed.append((value, fmt))
    return typed


def ours_shown(ostx):
    """Our display text of every cell, from one `ostx sheet eval` run."""
    args = [ostx, "sheet", "eval", "--today", TODAY]
    args += [f"A{i}={t}" for i, t in enumerate(INPUTS, start=1)]
    args += [f"B{i}={f[0]}" for i, f in enumerate(FORMULAS, start=1)]
    r = subprocess.run(args, capture_output=True, text=True, timeout=120)
    if r.returncode != 0:
        raise RuntimeError(f"ostx sheet eval failed ({r.returncode}): {r.stdout}{r.stderr}")
    ours = {}
    for line in r.stdout.splitlines():
        cell, display, *_ = line.split("\t")
        ours[cell] = display
    return ours


def ask_libreoffice(typed):
    """LibreOffice's shown text of every cell ({"A1": ..., "B1": ...}) of a workbook holding
    the typed values and formats in column A and the formulas in column B."""
    with tempfile.TemporaryDirectory() as work:
        book = openpyxl.Workbook()
        sheet = book.active
        for row, (value, fmt) in enumerate(typed, start=1):
            cell = sheet.cell(row=row, column=1, value=value)
            if fmt:
                cell.number_format = fmt
        for row, (formula, *_) in enumerate(FORMULAS, start=1):
            sheet.cell(row=row, column=2, value=formula)
        sheet.column_dimensions["A"].width = 40
        sheet.column_dimensions["B"].width = 40
        path = os.path.join(work, "typed.xlsx")
        book.save(path)
        libreoffice.convert(work, "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true",
                            work, [path])
        with open(os.path.join(work, "typed.csv"), encoding="utf-8", newline="") as f:
            shown = list(csv.reader(f))

    def theirs(row, col):
        return shown[row][col] if row < len(shown) and col < len(shown[row]) else ""

    answers = {f"A{i}": theirs(i - 1, 0) for i in range(1, len(INPUTS) + 1)}
    answers.update({f"B{i}": theirs(i - 1, 1) for i in range(1, len(FORMULAS) + 1)})
    return answers


def encode(value):
    """A typed value as two table fields."""
    if isinstance(value, bool):
        return ("boolean", str(value))
    if isinstance(value, float):
        return ("number", repr(value))
    return ("text", value)


def table_rows(typed, shown):
    """One row a cell: cell, what it was given (typed value and format, or the formula), and
    LibreOffice's text."""
    rows = [(f"A{i}",) + encode(value) + (fmt, shown[f"A{i}"])
            for i, (value, fmt) in enumerate(typed, start=1)]
    rows += [(f"B{i}", "formula", f[0], "", shown[f"B{i}"])
             for i, f in enumerate(FORMULAS, start=1)]
    return rows


def judge(ostx, shown):
    """Ours against LibreOffice's texts `shown`; the number of disagreements."""
    ours = ours_shown(ostx)
    checks = [(f"A{i}", shown.get(f"A{i}"), None) for i in range(1, len(INPUTS) + 1)]
    checks += [(f"B{i}", shown.get(f"B{i}"), f[1] if len(f) > 1 else None)
               for i, f in enumerate(FORMULAS, start=1)]
    failures = 0
    for cell, lo, expected in checks:
        mine = ours.get(cell)
        wanted = expected if expected is not None else lo
        if lo is None:
            failures += 1
            print(f"{cell}: no text of LibreOffice's; regenerate the table")
        elif expected is not None and expected == lo:
            failures += 1
            print(f"{cell}: LibreOffice now agrees ({lo!r}); drop the exception")
        elif mine != wanted:
            failures += 1
            print(f"{cell}: ostx {mine!r}, wanted {wanted!r}, LibreOffice {lo!r}")
    print(f"{len(checks) - failures} of {len(checks)} cells agree")
    return failures


def random_mode(args):
    """--random [--count N] [--seed S] [-v] OSTX."""
    import sheet_eval_random
    count, seed, verbose = 360, 41, False
    while len(args) > 1:
        flag = args.pop(0)
        if flag == "--count":
            count = int(args.pop(0))
        elif flag == "--seed":
            seed = int(args.pop(0))
        elif flag == "-v":
            verbose = True
        else:
            print(__doc__)
            return 2
    if len(args) != 1:
        print(__doc__)
        return 2
    return 1 if sheet_eval_random.check(args[0], count, seed, verbose) else 0


def main():
    args = sys.argv[1:]
    if args and args[0] == "--random":
        return random_mode(args[1:])
    mode = args.pop(0) if args and args[0] in ("--peer", "--regenerate") else None
    if len(args) != 1:
        print(__doc__)
        return 2
    ostx = args[0]
    typed = typed_values(ostx)
    if mode == "--regenerate":
        libreoffice.write_table(
            TABLE, "LibreOffice Calc's shown text of each cell of check_sheet_eval.py (cell, "
            "what it holds: a typed value's kind, value and format, or a formula; text).\n"
            "Written by check_sheet_eval.py --regenerate from what typing gave then.", {},
            table_rows(typed, ask_libreoffice(typed)))
        print(f"wrote {TABLE}")
        return 0
    _settings, rows = libreoffice.read_table(TABLE)
    stored = {row[0]: row[4] for row in rows}
    # The stored texts hold for the values typing gave when the table was made.
    given = {row[0]: tuple(row[1:4]) for row in rows}
    now = {row[0]: row[1:4] for row in table_rows(typed, collections.defaultdict(str))}
    changed = [cell for cell in now if given.get(cell) != now[cell]]
    for cell in changed:
        print(f"{cell}: the table was made from {given.get(cell)!r}, typing now gives "
              f"{now[cell]!r}; run check_sheet_eval.py --regenerate")
    if mode is None:
        return 1 if judge(ostx, stored) or changed else 0
    fresh = ask_libreoffice(typed)
    failures = judge(ostx, fresh)
    stale = [cell for cell in fresh if not changed and stored.get(cell) != fresh[cell]]
    for cell in stale:
        print(f"{cell}: stored {stored.get(cell)!r}, LibreOffice now {fresh[cell]!r}")
    if stale:
        print(f"{len(stale)} stored texts are not LibreOffice's now: run "
              "check_sheet_eval.py --regenerate")
    return 1 if failures or stale or changed else 0


if __name__ == "__main__":
    sys.exit(main())
