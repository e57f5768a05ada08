#!/usr/bin/python3
"""Checks the packages the corpus round trip saved against the packages they came from.

Usage: check_xlsx_round_trip.py MANIFEST WORKDIR

MANIFEST has one JSON object a line: the source package, the package saved from it unedited
("plain"), the one saved after the edit script ("edited") and what the script did. For every
line: unzip -t accepts both saves; every XML part parses; every part the engine does not model
keeps its name and bytes; openpyxl reads the same cells, number formats, merged ranges, panes,
sheet states, defined names with their scopes, comments and chart series from the plain save as
from the source, and the edits from the edited one. One LibreOffice process then converts every
edited package to CSV (every sheet) and the edited values must be what it shows.

Prints each difference; exits 1 when there is one.
"""

import csv
import glob
import json
import math
import os
import re
import shutil
import subprocess
import sys
import time
import warnings
import zipfile
import xml.etree.ElementTree as ET

import openpyxl

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "testsupport"))
import strict_ooxml  # noqa: E402

# Parts the save writes from the model; every other part is copied as it stands.
MODELLED = re.compile(
    r"^(\[Content_Types\]\.xml|(.*/)?_rels/[^/]*\.rels|xl/workbook\.xml|xl/styles\.xml"
    r"|xl/sharedStrings\.xml|xl/calcChain\.xml|xl/worksheets/[^/]*\.xml"
    r"|xl/chartsheets/[^/]*\.xml|xl/comments[^/]*\.xml|xl/drawings/[^/]*\.(xml|vml)"
    r"|xl/charts/chart[^/]*\.xml)$",
    re.IGNORECASE,
)
XML_PART = re.compile(r"\.(xml|rels|vml)$", re.IGNORECASE)
CSV_FILTER = "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true,false,false,-1"

problems = []
known_seen = []
known_used = set()

# Differences that are understood and tracked elsewhere: (source file name, text the difference
# report contains) -> why. Printed, not counted.
KNOWN = {}


def problem(entry, what):
    name = os.path.basename(entry["source"])
    for (known_name, text), why in KNOWN.items():
        if known_name == name and text in what:
            known_used.add((known_name, text))
            known_seen.append("%s: %s (known: %s)" % (name, what, why))
            return
    problems.append("%s: %s" % (name, what))


def parses(data):
    try:
        ET.fromstring(data)
        return True
    except ET.ParseError:
        return False


def check_archive(entry, key, source_parts):
    path = entry[key]
    test = subprocess.run(["unzip", "-tq", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if test.returncode != 0:
        problem(entry, "%s: unzip -t: %s" % (key, test.stdout.decode(errors="replace").strip()))
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        if len(names) != len(set(n.lower() for n in names)):
            problem(entry, "%s: two entries of one name" % key)
        parts = {n: z.read(n) for n in names}
    for name, data in parts.items():
        # A part copied as it came is not ours to mend.
        if XML_PART.search(name) and not parses(data) and parses(source_parts.get(name, b"<a/>")):
            problem(entry, "%s: %s does not parse" % (key, name))
    # A Strict package stays one: what the save wrote anew names SpreadsheetML and the
    # relationships as the rest of the package does, not under the transitional names too.
    if strict_ooxml.STRICT_NAMES[0][0] in source_parts.get("xl/workbook.xml", b""):
        for name, data in parts.items():
            if not name.endswith((".xml", ".rels")) or source_parts.get(name) == data:
                continue
            for _, plain in strict_ooxml.STRICT_NAMES:
                if plain in data:
                    problem(entry, "%s: %s names %s in a Strict package"
                            % (key, name, plain.decode()))
    for name, data in source_parts.items():
        if MODELLED.match(name):
            continue
        if name not in parts:
            # The edits may drop what a deleted sheet owned.
            if key == "plain":
                problem(entry, "%s: %s missing" % (key, name))
        elif parts[name] != data:
            problem(entry, "%s: %s changed" % (key, name))
    return parts


def same_value(a, b):
    if isinstance(a, float) or isinstance(b, float):
        try:
            x, y = float(a), float(b)
        except (TypeError, ValueError):
            return False
        return x == y or math.isclose(x, y, rel_tol=1e-13, abs_tol=1e-300)
    if isinstance(a, str) and isinstance(b, str) and a.startswith("=") and b.startswith("="):
        # Formulas are written as the engine renders them: parentheses that change nothing go.
        return formula_key(a).replace("(", "").replace(")", "") == formula_key(b).replace(
            "(", "").replace(")", "")
    if isinstance(a, str) and isinstance(b, str):
        # openpyxl leaves "_xHHHH_" escapes undecoded; their hexadecimal digits may take either
        # case (ECMA-376 Part 1, 22.9.2.19).
        return X_ESCAPE.sub(lambda m: m.group(0).upper(), a) == X_ESCAPE.sub(
            lambda m: m.group(0).upper(), b)
    return a == b


X_ESCAPE = re.compile(r"_x[0-9A-Fa-f]{4}_")


def formula_key(text):
    # Blanks outside texts and the case of names do not change a formula.
    # A sheet name quoted where it need not be is the same reference.
    out, quoted = [], False
    for ch in text:
        if ch == '"':
            quoted = not quoted
        if not quoted:
            if ch in " \t\r\n'":
                continue
            ch = ch.upper()
        out.append(ch)
    return "".join(out)


def sheet_facts(ws):
    cells = {}
    for (row, col), cell in ws._cells.items():
        if cell.value is None:
            continue
        cells[cell.coordinate] = (cell.value, cell.number_format)
    comments = {c.coordinate: c.comment.text for c in ws._cells.values() if c.comment}
    series = []
    for chart in getattr(ws, "_charts", []):
        for s in chart.series:
            ref = s.val.numRef.f if s.val is not None and s.val.numRef is not None else None
            series.append(ref)
    return {
        "title": ws.title,
        "state": ws.sheet_state,
        "cells": cells,
        "merged": sorted(str(r) for r in ws.merged_cells.ranges),
        "pane": ws.freeze_panes,
        "comments": comments,
        "series": series,
    }


def defined_names(wb):
    out = []
    for d in wb.defined_names.definedName:
        out.append((d.name, d.localSheetId, formula_key(d.attr_text or "")))
    return sorted(out, key=repr)


def load(path):
    try:
        return openpyxl.load_workbook(strict_ooxml.transitional(path))
    except Exception as error:  # noqa: BLE001 - any failure of the reader is the answer
        return error


def compare_plain(entry):
    source = load(entry["source"])
    if isinstance(source, Exception):
        return
    saved = load(entry["plain"])
    if isinstance(saved, Exception):
        problem(entry, "plain: openpyxl cannot read it: %r" % saved)
        return
    if source.sheetnames != saved.sheetnames:
        problem(entry, "plain: sheets %r became %r" % (source.sheetnames, saved.sheetnames))
        return
    if defined_names(source) != defined_names(saved):
        problem(entry, "plain: names %r became %r" % (defined_names(source), defined_names(saved)))
    for a, b in zip(source.worksheets, saved.worksheets):
        x, y = sheet_facts(a), sheet_facts(b)
        for key in ("title", "state", "merged", "pane", "comments", "series"):
            if x[key] != y[key]:
                problem(entry, "plain: %s: %s %r became %r" % (a.title, key, x[key], y[key]))
        for coord in sorted(set(x["cells"]) | set(y["cells"])):
            va, fa = x["cells"].get(coord, (None, None))
            vb, fb = y["cells"].get(coord, (None, None))
            if not same_value(va, vb) or fa != fb:
                problem(entry, "plain: %s!%s %r %r became %r %r" % (a.title, coord, va, fa, vb, fb))
                break


def check_edited(entry):
    wb = load(entry["edited"])
    if isinstance(wb, Exception):
        # A refusal of what the source holds and the save keeps as it was (a named cell style
        # without a name, say) is openpyxl's own: LibreOffice still reads the edits below.
        source = load(entry["source"])
        if isinstance(source, Exception) and repr(source) == repr(wb):
            known_seen.append("%s: edited: openpyxl refuses it as it refuses the source: %r"
                              % (os.path.basename(entry["source"]), wb))
            return
        problem(entry, "edited: openpyxl cannot read it: %r" % wb)
        return
    if not entry["typed"] and not entry["comment"]:
        return
    name = entry["renamed"] or wb.sheetnames[0]
    if name not in wb.sheetnames:
        problem(entry, "edited: no sheet %r in %r" % (name, wb.sheetnames))
        return
    ws = wb[name]
    if entry["typed"]:
        got = (ws["A1"].value, ws["B1"].value, ws["C1"].value)
        # "0.1" typed under a percent format is 0.1 %.
        if got not in (("ostx & typed", "=1+2", 0.1), ("ostx & typed", "=1+2", 0.001)):
            problem(entry, "edited: typed cells read %r" % (got,))
        if not ws["A1"].font.b:
            problem(entry, "edited: A1 is not bold")
    if entry["comment"] and (not ws["D1"].comment or ws["D1"].comment.text != "ostx note & more"):
        problem(entry, "edited: D1 comment %r" % (ws["D1"].comment and ws["D1"].comment.text))
    if entry["inserted"]:
        if entry["inserted"] not in wb.sheetnames:
            problem(entry, "edited: inserted sheet %r missing" % entry["inserted"])
        elif wb[entry["inserted"]]["A1"].value != "new sheet":
            problem(entry, "edited: inserted sheet reads %r" % wb[entry["inserted"]]["A1"].value)
    if entry["deleted"] and entry["deleted"] in wb.sheetnames:
        problem(entry, "edited: deleted sheet %r still there" % entry["deleted"])


def check_libreoffice(entries, workdir):
    typed = [e for e in entries if e["typed"]]
    if not typed:
        return
    out = os.path.join(workdir, "csv")
    profile = os.path.join(workdir, "profile")
    os.makedirs(out, exist_ok=True)
    command = [
        "soffice", "-env:UserInstallation=file://" + os.path.abspath(profile), "--headless",
        "--norestore", "--convert-to", CSV_FILTER, "--outdir", out,
    ] + [e["edited"] for e in typed]
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=900)
    refused = []
    for e in typed:
        base = os.path.splitext(os.path.basename(e["edited"]))[0]
        shown = []
        for path in glob.glob(os.path.join(glob.escape(out), glob.escape(base) + "-*.csv")):
            with open(path, newline="", encoding="utf-8", errors="replace") as f:
                first = next(csv.reader(f), [])
            shown.append(first[:3])
        if not shown:
            refused.append(e)
            continue
        # The formula's and the number's texts follow the cells' formats (3 under a date
        # format shows as a date): the text must be there, the other two shown.
        if not any(len(s) == 3 and s[0] == "ostx & typed" and s[1] and s[2] for s in shown):
            problem(e, "LibreOffice shows %r" % (shown,))
    if not refused:
        return
    # LibreOffice may refuse a save only where it refuses the source too.
    again = os.path.join(workdir, "csv-source")
    os.makedirs(again, exist_ok=True)
    copies = []
    for i, e in enumerate(refused):
        copy = os.path.join(again, "s%d%s" % (i, os.path.splitext(e["source"])[1]))
        shutil.copyfile(e["source"], copy)
        copies.append(copy)
    command[command.index(out)] = again
    command = command[: command.index(again) + 1] + copies
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=900)
    for i, e in enumerate(refused):
        if glob.glob(os.path.join(glob.escape(again), "s%d-*.csv" % i)):
            problem(e, "LibreOffice reads the source but not the edited save")


def main():
    manifest, workdir = sys.argv[1], sys.argv[2]
    with open(manifest, encoding="utf-8") as f:
        entries = [json.loads(line) for line in f if line.strip()]
    # openpyxl warns of every extension it leaves out; that is not ours to report.
    warnings.simplefilter("ignore")
    for entry in entries:
        # A source that is no ZIP archive (an encrypted package) has no parts to compare.
        zipped = zipfile.is_zipfile(entry["source"])
        source_parts = {}
        if zipped:
            with zipfile.ZipFile(entry["source"]) as z:
                source_parts = {n: z.read(n) for n in z.namelist()}
        if not zipped:
            # An encrypted package is saved encrypted again: a compound file, as it came.
            for key in ("plain", "edited"):
                with open(entry[key], "rb") as f:
                    if f.read(8) != b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1":
                        problem(entry, "%s: neither a package nor an encrypted one" % key)
            continue
        check_archive(entry, "plain", source_parts)
        check_archive(entry, "edited", source_parts)
        if zipped:
            compare_plain(entry)
        check_edited(entry)
        for key in ("plain", "edited"):
            if entry.get(key + "_model"):
                problem(entry, "%s: reopened model differs: %s" % (key, entry[key + "_model"]))
    started = time.monotonic()
    check_libreoffice(entries, workdir)
    print("LibreOffice: %.0f s" % (time.monotonic() - started))
    shutil.rmtree(os.path.join(workdir, "profile"), ignore_errors=True)
    for p in known_seen:
        print(p)
    for key in sorted(set(KNOWN) - known_used):
        print("known difference no longer seen (its row can go): %s %r" % key)
    for p in problems:
        print(p)
    print("%d packages checked, %d differences" % (len(entries), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
