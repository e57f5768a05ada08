#!/usr/bin/python3
"""Every workbook of the corpus through the spreadsheet engine's module interface, against
outside readers.

- Opening: each .xls, .xlsx and .xlsm file opens, or fails with one of the codes a workbook
  reader gives for a file it cannot take (not a workbook, an older format, a wrong password, an
  encryption it does not support, a damaged or malformed file, limits) or with the interface's
  own "no sheet to show"; nothing crashes or hangs. Every sheet of those that open is drawn
  (`ostx sheet render --check`).
- Values: `ostx sheet cells` against python3-xlrd on every .xls xlrd reads and against
  python3-openpyxl on the packages (data_only for the values, and the formula texts): the same
  non-empty cells, plain numbers to the last bit, texts, booleans and errors exactly, formula
  texts alike up to spaces, case, parentheses and needless quotes around sheet names. A formula shows its value after the
  recalculation at open, the readers the value cached in the file: a formula cell that differs
  from its cached value must be listed in sheet_cells_recalc.tsv beside this script (with
  LibreOffice's own recalculation and the reason); a listed difference that no longer occurs is
  reported too, so that the list stays true.

--libreoffice prints, for every formula cell whose value differs from the cached one, the row of
the list with LibreOffice's recalculated value (one soffice run over all those files, its own
profile), for writing the list again.

--shard K/N checks the K-th of N shares of the workbooks (K from 0), so that CTest can run the
shares side by side; the lists beside this script are then held against that share's files.

usage: check_sheet_cells_corpus.py [--libreoffice] [--shard K/N] CORPUS_DIR OSTX
"""
import math
import os
import re
import sys
import tempfile

import ostx_batches

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "testsupport"))
import workbook_cells  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
KNOWN = os.path.join(HERE, "sheet_cells_recalc.tsv")
WORKBOOK = re.compile(r"\.(xls|xlsx|xlsm)$", re.I)
# Seconds a run on one workbook may take (a run on several, twice as long).
TIMEOUT = 60
# What a reader answers for a file it cannot take; the open gives them unchanged, apart from
# the "not a workbook" codes, which it reports as one (0x0737174F).
READER_CODES = {
    0x0737174F: "not a workbook",
    0x07371754: "older format",
    0x07371732: "wrong password",
    0x07371737: "encryption other than RC4",
    0x07370013: "package encryption not supported",
    0x07371752: "damaged",
    0x073700FF: "malformed",
    0x07370007: "part not found",
    0x07370104: "cut short",
    0x07371BFF: "decompression failed",
    0x0737173B: "beyond the engine's limits",
    0x073700FE: "not available for this form",
    0x07370004: "no sheet to show",
    0x07373207: "ZIP package cut short",
    0x07371760: "a sheet's part missing",
    0x07371761: "a sheet without its relationship",
    0x07371762: "relationships part damaged",
    0x07371763: "workbook part damaged",
    0x07371764: "worksheet part damaged",
    0x07371765: "styles part damaged",
    0x07371766: "shared strings part damaged",
    0x07371767: "a part damaged",
    0x07371768: "content types part damaged",
    0x07371769: "no workbook part",
    0x0737176B: "document properties damaged",
    0x0737176C: "a cell names a shared string not there",
    0x0737176D: "Excel 2.x to 4.0 worksheet",
    0x0737176E: "no sheet to show",
    0x0737176F: "worksheet part holds what the format does not allow",
}
# Cells whose plain value differs from the reader's, with the reason (a fault of the workbook
# reader, left for it).
VALUE_KNOWN = {}
# Packages openpyxl opens that the engine refuses, each with why (every other package openpyxl
# opens must open here).
REFUSED_PACKAGES = {
    "poi/spreadsheet/poc-shared-strings.xlsx": "row 0 and cells such as A0, which ECMA-376 does "
                                               "not allow (a shared-string bomb)",
    "poi/spreadsheet/sample-beta.xlsx": "SpreadsheetML of a beta release (its own namespace, "
                                         "sstItem for si): neither openpyxl nor LibreOffice "
                                         "reads a cell of it",
}
# A sheet name in quotes that needs none: either form names the same sheet.
QUOTED_SHEET = re.compile(r"'([A-Za-z_][A-Za-z0-9_.:]*)'!")
VOLATILE = re.compile(r"\b(NOW|TODAY)\(", re.I)
CODE = re.compile(rb"\(0x([0-9A-F]{8})\)\s*$")
ESCAPE = re.compile(rb"\\x([0-9A-Fa-f]{2})|\\(.)", re.S)
ERRORS = workbook_cells.ERRORS


def unescape(text):
    """EscapeName's inverse: "\\\\" and "\\xHH" back to their bytes, then UTF-8."""
    raw = text.encode("utf-8", "surrogateescape")
    if b"\\" in raw:
        raw = ESCAPE.sub(lambda m: bytes([int(m.group(1), 16)]) if m.group(1) else m.group(2),
                         raw)
    return raw.decode("utf-8", "replace")


def within_engine(a1):
    """Whether an A1 address lies within the engine's 256 columns and 65,536 rows."""
    letters = a1.rstrip("0123456789")
    col = 0
    for ch in letters:
        col = col * 26 + ord(ch) - ord("A") + 1
    return col <= 256 and int(a1[len(letters):]) <= 65536


def ours(text):
    """{(sheet, cell): (kind, value, formula text or None)} of `ostx sheet cells` output."""
    cells = {}
    for line in text.decode("utf-8", "surrogateescape").splitlines():
        fields = line.split("\t")
        if len(fields) < 5:
            continue
        sheet, cell, kind, value = unescape(fields[0]), fields[1], fields[2], unescape(fields[3])
        cells[(sheet, cell)] = (kind, value, unescape(fields[5]) if len(fields) > 5 else None)
    return cells


def openpyxl_opens(path):
    import warnings
    import openpyxl
    warnings.simplefilter("ignore")
    try:
        openpyxl.load_workbook(path, read_only=True).close()
        return True
    except Exception:  # noqa: BLE001 - any failure of the reader is the answer
        return False


def same(kind, value, want, exact=False):
    """Whether our kind and value text are the reader's: numbers to the last bit when `exact`
    (plain cells), else to 15 significant digits (a recalculated formula beside its cache)."""
    want_kind, want_value = want
    if want_kind == "date":
        return kind == "number" and abs(float(value) - want_value) < 1e-8 * max(
            1.0, abs(want_value))
    if kind != want_kind:
        return False
    if kind == "number":
        got = float(value)
        if got == want_value:
            return True
        if math.isnan(got) or math.isnan(want_value):
            return math.isnan(got) and math.isnan(want_value)
        if exact:
            return False
        return f"{got:.14e}" == f"{want_value:.14e}" or \
            abs(got - want_value) <= 1e-14 * max(abs(got), abs(want_value))
    return value == want_value


def shown(value):
    kind, text = value[0], value[1]
    return f"{kind}:{text!r}" if kind == "text" else f"{kind}:{text}"


def compare(path, got, want):
    """(value differences, formula cells whose recalculated value is not the cached one)."""
    for sheet, cell in [k[1:] for k in VALUE_KNOWN if k[0] == path]:
        got.pop((sheet, cell), None)
        want.pop((sheet, cell), None)
    values, formulas = [], []
    for key, (kind, value, formula) in got.items():
        if key not in want:
            if not formula:
                values.append(f"{key[0]}!{key[1]}: ours {kind}:{value!r}, the reader none")
            continue
        if same(kind, value, want[key], exact=not formula):
            continue
        if formula and VOLATILE.search(formula):
            continue  # the clock moved on since the file was saved
        line = (key[0], key[1], f"{kind}:{value}", shown(want[key]), formula)
        if formula:
            formulas.append(line)
        else:
            values.append(f"{key[0]}!{key[1]}: ours {kind}:{value!r}, the reader "
                          f"{shown(want[key])}")
    for key, value in want.items():
        if key not in got:
            values.append(f"{key[0]}!{key[1]}: ours none, the reader {shown(value)}")
    return values, formulas


def unsupported_cells(text):
    """(sheet name, cell) of each cell `ostx sheet info` lists as holding a formula the engine
    does not compute."""
    names, cells = {}, []
    for line in text.decode("utf-8", "surrogateescape").splitlines():
        fields = line.split("\t")
        if fields[0] == "sheet" and len(fields) >= 6:
            names[fields[1]] = unescape(fields[5])
        elif fields[0] == "unsupported" and len(fields) == 3 and fields[1] in names:
            cells.append((names[fields[1]], fields[2]))
    return cells


def moves_with_clock(row):
    """A listed difference whose value follows NOW() through other cells."""
    return row[-1].startswith("the formula depends on NOW()")


def normal_formula(text):
    """A formula's text as both sides may write it: without spaces, upper case outside quotes,
    and without parentheses (the engine keeps a formula as a tree and writes only those the
    operators need; the file may have more)."""
    parts = re.split(r'("[^"]*")', text)
    return "".join(p if p.startswith('"') else
                   QUOTED_SHEET.sub(r"\1!", p).replace(" ", "").replace("(", "").replace(
                       ")", "").upper() for p in parts)


def known_list():
    known = {}
    if os.path.exists(KNOWN):
        with open(KNOWN, encoding="utf-8") as f:
            for line in f:
                if line.startswith("#") or not line.strip():
                    continue
                fields = line.rstrip("\n").split("\t")
                known[tuple(fields[:3])] = fields[3:]
    return known


def libreoffice_values(files):
    """{(relative file, sheet, cell): LibreOffice's value} of every formula of `files`."""
    sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "testsupport"))
    import libreoffice
    import openpyxl
    out = {}
    with tempfile.TemporaryDirectory(prefix="sheet-cells-lo-") as scratch:
        first, kept, computed = (os.path.join(scratch, d) for d in ("first", "kept", "computed"))
        for folder in (first, kept, computed):
            os.makedirs(folder)
        # Distinct stems: the conversions name their outputs by stem.
        links = []
        for i, path in enumerate(files):
            link = os.path.join(scratch, f"w{i}" + os.path.splitext(path)[1].lower())
            os.symlink(os.path.abspath(path), link)
            links.append(link)
        libreoffice.convert(scratch, "xlsx", first, links, seconds=600)
        for i in range(len(files)):
            book = openpyxl.load_workbook(os.path.join(first, f"w{i}.xlsx"))
            book.save(os.path.join(kept, f"w{i}.xlsx"))
        libreoffice.convert(scratch, "xlsx", computed,
                            [os.path.join(kept, f"w{i}.xlsx") for i in range(len(files))],
                            seconds=600)
        for i, path in enumerate(files):
            formulas = openpyxl.load_workbook(os.path.join(kept, f"w{i}.xlsx"))
            values = openpyxl.load_workbook(os.path.join(computed, f"w{i}.xlsx"), data_only=True)
            for sheet in formulas.worksheets:
                results = values[sheet.title]
                for row in sheet.iter_rows():
                    for cell in row:
                        if cell.data_type == "f":
                            value = results[cell.coordinate].value
                            out[(path, sheet.title, cell.coordinate)] = value
    return out


def peer_value(value):
    """LibreOffice's result as read by openpyxl, in the kinds of `same`."""
    import datetime
    from openpyxl.utils.datetime import to_excel
    if value is None:
        return ("none", "")
    if isinstance(value, bool):
        return ("boolean", "TRUE" if value else "FALSE")
    if isinstance(value, (int, float)):
        return ("number", float(value))
    if isinstance(value, (datetime.datetime, datetime.date, datetime.time, datetime.timedelta)):
        return ("date", float(to_excel(value)))
    if str(value) in ERRORS.values():
        return ("error", str(value))
    return ("text", str(value))


def main(argv):
    peer = "--libreoffice" in argv
    argv = [a for a in argv if a != "--libreoffice"]
    share, shares = 0, 1
    if "--shard" in argv:
        at = argv.index("--shard")
        try:
            share, shares = (int(n) for n in argv[at + 1].split("/"))
        except (IndexError, ValueError):
            print(__doc__)
            return 2
        del argv[at:at + 2]
        if not 0 <= share < shares:
            print(__doc__)
            return 2
    if len(argv) != 3:
        print(__doc__)
        return 2
    corpus, ostx = argv[1], argv[2]
    files = sorted(os.path.join(d, f) for d, _, names in os.walk(corpus) for f in names
                   if WORKBOOK.search(f))[share::shares]
    share_files = {os.path.relpath(f, corpus) for f in files}
    cells_runs = ostx_batches.run_files([ostx, "sheet", "cells"], files, TIMEOUT)
    render_runs = ostx_batches.run_files([ostx, "sheet", "render", "--check"], files, TIMEOUT)
    info_runs = ostx_batches.run_files([ostx, "sheet", "info"], files, TIMEOUT)
    known = {k: v for k, v in known_list().items() if k[0] in share_files}
    seen_known = set()
    failures, recalc, opened, refused, compared, skipped = [], [], 0, {}, 0, 0
    text_differences = []
    refused_packages = set()
    renders = {run.path: run for run in ostx_batches.file_runs(render_runs)}
    unsupported = {run.path: unsupported_cells(run.out) for run in
                   ostx_batches.file_runs(info_runs)}
    for run in ostx_batches.file_runs(cells_runs):
        rel = os.path.relpath(run.path, corpus)
        if run.crash:
            failures.append(f"{rel}: ostx sheet cells ended with {run.crash}")
            continue
        if run.status:
            match = CODE.search(run.errors[-1])
            code = int(match.group(1), 16) if match else None
            if code not in READER_CODES:
                failures.append(f"{rel}: {b''.join(run.errors).decode('utf-8', 'replace')}")
            refused[code] = refused.get(code, 0) + 1
            if not run.path.lower().endswith(".xls"):
                refused_packages.add(rel)
                if rel not in REFUSED_PACKAGES and openpyxl_opens(run.path):
                    failures.append(f"{rel}: refused ({hex(code or 0)}) but openpyxl opens it")
            continue
        opened += 1
        drawn = renders.get(run.path)
        if drawn is None or drawn.crash or drawn.status:
            why = drawn.crash if drawn and drawn.crash else \
                b"".join(drawn.errors).decode("utf-8", "replace") if drawn else "not run"
            failures.append(f"{rel}: opens but a sheet does not draw: {why}")
        try:
            texts = {}
            if run.path.lower().endswith(".xls"):
                want = workbook_cells.kept_xlrd_cells(run.path)
            else:
                want, texts = workbook_cells.kept_openpyxl_cells(run.path)
        except Exception:  # the outside reader cannot read it: nothing to compare with
            continue
        compared += 1
        got = ours(run.out)
        # A workbook wider or longer than the engine opens with what fits (and says so in a
        # note): the cells past its edge are not there to compare.
        if run.notes:
            for key in [k for k in want if not within_engine(k[1])]:
                want.pop(key)
                skipped += 1
        # A formula the engine does not compute is kept as #N/A (and locks editing): what the
        # file cached is not there to compare.
        for sheet, cell in unsupported.get(run.path, ()):
            got.pop((sheet, cell), None)
            want.pop((sheet, cell), None)
            skipped += 1
        for key, text in texts.items():
            mine = got.get(key)
            if mine and mine[2] is not None and key[:0] == () and \
                    normal_formula(mine[2]) != normal_formula(text):
                text_differences.append(f"{rel}: {key[0]}!{key[1]}: ours {mine[2]!r}, "
                                        f"openpyxl {text!r}")
        values, formulas = compare(rel, got, want)
        for line in values[:5]:
            failures.append(f"{rel}: {line}")
        if len(values) > 5:
            failures.append(f"{rel}: ... {len(values) - 5} more cells differ")
        for sheet, cell, got, cached, formula in formulas:
            key = (rel, sheet, cell)
            recalc.append((rel, sheet, cell, got, cached, formula))
            if key in known and (known[key][0] == got or moves_with_clock(known[key])):
                seen_known.add(key)
            elif not peer:
                failures.append(f"{rel}: {sheet}!{cell}: recalculated {got}, cached {cached}, "
                                f"not in {os.path.basename(KNOWN)}")
    if not peer:
        for key in sorted(k for k in set(known) - seen_known if not moves_with_clock(known[k])):
            failures.append(f"{key[0]}: {key[1]}!{key[2]}: listed in "
                            f"{os.path.basename(KNOWN)} but no longer differs")
    if peer and recalc:
        paths = sorted({r[0] for r in recalc})
        lo = libreoffice_values([os.path.join(corpus, p) for p in paths])
        for rel, sheet, cell, got, cached, formula in recalc:
            theirs = peer_value(lo.get((os.path.join(corpus, rel), sheet, cell)))
            note = known.get((rel, sheet, cell), [""])[-1]
            if not note:
                kind, _, text = got.partition(":")
                if theirs[0] == "none":
                    note = "LibreOffice gives no value"
                elif same(kind, text, theirs):
                    note = "LibreOffice computes the same: the cached value is not what the " \
                           "formula gives now"
                elif theirs[0] in ("number", "date") and cached.startswith(
                        ("number:", "date:")) and same("number", cached.partition(":")[2],
                                                               ("number", theirs[1])):
                    note = "LibreOffice keeps the cached value"
                else:
                    note = "LibreOffice differs from both"
            print(f"{rel}\t{sheet}\t{cell}\t{got}\t{cached}\t{shown(theirs)}\t"
                  f"{formula}\t{note}")
    for rel in sorted((set(REFUSED_PACKAGES) & share_files) - refused_packages):
        failures.append(f"{rel}: listed as refused but opens")
    failures += ["formula text: " + line for line in text_differences]
    for line in failures:
        print(line)
    refusals = ", ".join(f"{READER_CODES.get(c, hex(c or 0))} {n}" for c, n in
                         sorted(refused.items(), key=lambda i: i[0] or 0))
    print(f"{len(files)} workbooks: {opened} open and draw every sheet, refused: {refusals}; "
          f"{compared} compared with xlrd or openpyxl ({skipped} cells the engine does not "
          f"compute left out), {len(text_differences)} formula texts unlike openpyxl's, {len(recalc)} formula cells recalculated "
          f"to other than their cached value; {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
