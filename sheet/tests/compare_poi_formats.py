#!/usr/bin/python3
"""Cell formats and sheet layout of binary workbooks: `ostx sheet dump --formats --layout`
against Apache POI (PoiFormulaDump -formats).

Usage: compare_poi_formats.py [--shard K/N] OSTX JAVA POI_CLASSES CORPUS_DIR [--show N]

Every .xls under CORPUS_DIR that both read is compared on each cell's font, fill, borders,
alignment, wrap, protection and number format; row heights and hidden rows, column widths and
hidden columns, merged ranges, frozen panes, the active cell, sheet visibility and the formula texts of defined
names. Prints the differences by kind and a summary; exits 1 when a difference of a kind not
explained is found. --shard: the K-th of N shares of the files.
"""
import collections
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "ostx", "tests"))
import ostx_batches  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "testsupport"))
import peer_verdicts  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare_xlrd_formats import (INHERITED, MERGED, cell_name, ours_values,  # noqa: E402
                                  parse_dump, unescape)

POI_JARS = ["/usr/share/java/poi.jar", "/usr/share/java/commons-collections4.jar",
            "/usr/share/java/commons-math3.jar", "/usr/share/java/commons-codec.jar",
            "/usr/share/java/commons-io.jar"]
# Groups of the XF line's flags, in their order there.
GROUPS = ["format", "font", "alignment", "border", "pattern", "protection"]
KIND_GROUP = {
    "font name": "font", "font height": "font", "font weight": "font", "font italic": "font",
    "font underline": "font", "font colour": "font", "fill pattern": "pattern",
    "fill colour": "pattern", "borders": "border", "alignment": "alignment",
    "wrap": "alignment", "locked": "protection", "number format": "format",
}
OTHER_BOOK = "name referring to another workbook or a deleted reference"
EXPLAINED = {
    OTHER_BOOK: "the engine reads such references as #REF!; POI names the workbook or sheet",
    INHERITED: "the effective format completes a cell XF from its style for the groups it "
    "does not state; POI reports the cell XF's own fields",
    "window settings of a sheet with several windows": "the engine keeps the first WINDOW2, "
    "PANE and SELECTION of a sheet, POI the last",
}
SEVERAL_WINDOWS = {"12843-1.xls"}


def poi_unescape(text):
    return text.replace("\\t", "\t").replace("\\n", "\n").replace("\\r", "\r").replace(
        "\\\\", "\\")


def poi_xf(fields):
    (index, parent, flags, fname, height, weight, italic, underline, colour, pattern, fill,
     borders, align, wrap, locked, fmt) = fields
    fmt_index, fmt_text = fmt.split(",", 1)
    values = {
        "font name": poi_unescape(fname), "font height": int(height),
        "font weight": int(weight), "font italic": int(italic),
        "font underline": int(underline), "font colour": colour if colour != "-" else None,
        "fill pattern": int(pattern), "borders": tuple(int(v) for v in borders.split(",")),
        "alignment": tuple(int(v) for v in align.split(",")), "wrap": int(wrap),
        "locked": int(locked),
        "number format": ("built-in", int(fmt_index)) if int(fmt_index) < 50
        else (poi_unescape(fmt_text) if fmt_text != "-" else None),
    }
    if int(pattern) != 0 and fill != "-":
        values["fill colour"] = fill
    own = dict(zip(GROUPS, (int(f) for f in flags.split(","))))
    return int(index), int(parent), own, values


def read_poi(java, classes, paths):
    cp = ":".join([classes] + POI_JARS)
    run = peer_verdicts.run("poi-formula-dump", [java, "-cp", cp, "PoiFormulaDump", "-formats"]
                            + paths, paths, peer_verdicts.POI_PACKAGES,
                            sources=[os.path.join(HERE, "PoiFormulaDump.java")],
                            args=["PoiFormulaDump", "-formats"])
    books = {}
    book = None
    for line in run.stdout.decode("utf-8").splitlines():
        parts = line.split("\t")
        kind = parts[0]
        if kind == "W":
            book = books[poi_unescape(parts[1])] = collections.defaultdict(dict)
            book["sheets"] = []
        elif book is None:
            continue
        elif kind == "E":
            book["error"] = True
        elif kind == "S":
            book["sheets"].append(poi_unescape(parts[1]))
        elif kind == "XF":
            index, parent, own, values = poi_xf(parts[1:])
            book["xf"][index] = (parent, own, values)
        elif kind == "K":
            book["cells"][(int(parts[1]), int(parts[2]), int(parts[3]))] = int(parts[4])
        elif kind == "RH":
            book["rows"][(int(parts[1]), int(parts[2]))] = (int(parts[3]), int(parts[4]))
        elif kind == "CW":
            book["cols"][(int(parts[1]), int(parts[2]))] = (int(parts[3]), int(parts[4]))
        elif kind == "PN":
            book["panes"][int(parts[1])] = tuple(int(v) for v in parts[2:5])
        elif kind == "AC":
            book["active"][int(parts[1])] = parts[2]
        elif kind == "SV":
            book["visibility"][int(parts[1])] = int(parts[2])
        elif kind == "MR":
            book["merged"].setdefault(int(parts[1]), set()).add(
                parts[2] if ":" in parts[2] else parts[2] + ":" + parts[2])
        elif kind == "NF":
            book["names"][int(parts[1])] = poi_unescape(parts[2])
    return books


def formula_text(text):
    """A formula text in one form: no "=", sheet names without quotes, whole rows and columns
    as POI writes them out in full ($A$1:$IV$2) shortened ($1:$2)."""
    text = text[1:] if text.startswith("=") else text
    text = re.sub(r"'((?:[^']|'')*)'!", r"\1!", text)
    text = re.sub(r"\$A\$(\d+):\$IV\$(\d+)", r"$\1:$\2", text)
    text = re.sub(r"\$([A-Z]+)\$1:\$([A-Z]+)\$65536", r"$\1:$\2", text)
    # POI writes whole columns without their "$" (A:A) and keeps a one-cell area as an area
    # ($A$1:$A$1): both in the engine's form.
    text = re.sub(r"(?<![A-Za-z0-9_$])\$?([A-Z]{1,3}):\$?([A-Z]{1,3})(?![A-Za-z0-9_(])",
                  r"$\1:$\2", text)
    return re.sub(r"\$([A-Z]+)\$(\d+):\$\1\$\2(?![0-9])", r"$\1$\2", text)


def compare_file(run, poi, diffs):
    """Compares one file's share of a batch of `ostx sheet dump` (an ostx_batches FileRun)."""
    path = run.path
    if run.crash:
        diffs["ostx crashed"].append(f"{os.path.basename(path)}: {run.crash}")
        return "crashed"
    if run.status != 0:
        return "ostx"
    if poi is None or poi.get("error"):
        return "poi"
    text = run.out.decode("utf-8")
    cells, rows, cols, panes, windows, sels, sheets = parse_dump(text)
    name = os.path.basename(path)

    def differ(kind, where, ours, theirs):
        if name in SEVERAL_WINDOWS and kind in ("frozen", "frozen split", "active cell"):
            kind = "window settings of a sheet with several windows"
        diffs[kind].append(f"{name} {where}: ostx {ours!r}, POI {theirs!r}")

    by_name = {fields["name"]: index for index, fields in sheets.items()}
    for p, sheet_name in enumerate(poi["sheets"]):
        s = by_name.get(sheet_name)
        if s is None:
            differ("sheet missing", f"sheet {sheet_name}", None, p)
            continue
        if int(sheets[s].get("visibility", "0")) != poi["visibility"].get(p, 0):
            differ("visibility", f"sheet {s}", sheets[s].get("visibility"),
                   poi["visibility"].get(p))
        if sheets[s].get("type", "0") != "0":
            continue
        for (ps, r, c), xf_index in poi["cells"].items():
            if ps != p:
                continue
            where = f"{s}!{cell_name(c, r)}"
            ours = cells.get((s, cell_name(c, r)))
            if ours is None:
                differ("cell missing", where, None, xf_index)
                continue
            parent_index, own, want = poi["xf"][xf_index]
            parent = poi["xf"].get(parent_index, (None, None, None))[2]
            got = ours_values(ours)
            # POI tells bold (weight 700) from anything else.
            got["font weight"] = 700 if got["font weight"] == 700 else 400
            for kind, theirs in want.items():
                if kind not in got or theirs is None or got[kind] == theirs:
                    continue
                if not own[KIND_GROUP[kind]] and parent and parent.get(kind) == got[kind]:
                    differ(INHERITED, where + " " + kind, got[kind], theirs)
                else:
                    differ(kind, where, got[kind], theirs)
        for (ps, r), (height, hidden) in poi["rows"].items():
            ours = rows.get((s, r)) if ps == p else None
            if ours is None:
                continue
            if int(ours["hidden"]) != hidden:
                differ("row hidden", f"{s}!row {r + 1}", ours["hidden"], hidden)
            elif not hidden and int(ours["height"]) != height:
                differ("row height", f"{s}!row {r + 1}", ours["height"], height)
        for (ps, c), (width, hidden) in poi["cols"].items():
            if ps != p:
                continue
            letters = cell_name(c, 0)[:-1]
            ours = cols.get((s, letters))
            ours_hidden = int(ours["hidden"]) if ours else 0
            if ours_hidden != hidden:
                differ("column hidden", f"{s}!{letters}", ours_hidden, hidden)
            if ours and int(ours["units"]) != width:
                differ("column width", f"{s}!{letters}", ours["units"], width)
        if s in windows and p in poi["panes"]:
            frozen, x, y = poi["panes"][p]
            if int(windows[s]["frozen"]) != frozen:
                differ("frozen", f"sheet {s}", windows[s]["frozen"], frozen)
            elif frozen and (int(panes[s]["x"]), int(panes[s]["y"])) != (x, y):
                differ("frozen split", f"sheet {s}", (panes[s]["x"], panes[s]["y"]), (x, y))
        theirs_merged = poi["merged"].get(p, set())
        if MERGED.get(s, set()) != theirs_merged:
            differ("merged ranges", f"sheet {s}", sorted(MERGED.get(s, set()) - theirs_merged),
                   sorted(theirs_merged - MERGED.get(s, set())))
        if s in sels and p in poi["active"]:
            if sels[s]["active"] != poi["active"][p]:
                differ("active cell", f"sheet {s}", sels[s]["active"], poi["active"][p])
    ours_names = {}
    for line in text.splitlines():
        parts = line.split("\t")
        if parts[0] == "namedef":
            ours_names[int(parts[1]) - 1] = unescape(parts[3])
    for index, theirs in poi["names"].items():
        ours = ours_names.get(index)
        if ours is None or formula_text(ours) == formula_text(theirs):
            continue
        # References to other workbooks, and deleted references POI shows with their sheet,
        # are #REF! to the engine, which reads only its own workbook's sheets.
        if "#REF!" in ours and ("#REF!" in theirs or "[" in theirs):
            differ(OTHER_BOOK, f"name {index + 1}", ours, theirs)
        else:
            differ("name formula", f"name {index + 1}", ours, theirs)
    return "compared"


def main():
    argv = list(sys.argv)
    shard = ostx_batches.take_shard(argv)
    if shard is None or len(argv) < 5:
        print(__doc__)
        return 2
    ostx, java, classes, corpus = argv[1:5]
    show = int(argv[6]) if len(argv) > 6 and argv[5] == "--show" else 3
    paths = sorted(os.path.join(d, f) for d, _, fs in os.walk(corpus) for f in fs
                   if f.lower().endswith(".xls"))[shard[0]::shard[1]]
    # ostx reads the files in a few processes rather than one each, beside the JVM.
    runs = ostx_batches.run_files([ostx, "sheet", "dump", "--formats", "--layout"], paths, 600)
    poi = read_poi(java, classes, paths)
    diffs = collections.defaultdict(list)
    outcome = collections.Counter()
    for run in ostx_batches.file_runs(runs):
        outcome[compare_file(run, poi.get(run.path), diffs)] += 1
    unexplained = 0
    for kind in sorted(diffs):
        files = len({d.split(" ")[0] for d in diffs[kind]})
        note = EXPLAINED.get(kind)
        print(f"{kind}: {len(diffs[kind])} in {files} files" + (f" ({note})" if note else ""))
        for d in diffs[kind][:show]:
            print("   ", d)
        if not note:
            unexplained += len(diffs[kind])
    print(f"{outcome['compared']} workbooks compared, {outcome['ostx']} not opened by ostx, "
          f"{outcome['poi']} not read by POI; {unexplained} unexplained differences")
    return 1 if unexplained else 0


if __name__ == "__main__":
    sys.exit(main())
