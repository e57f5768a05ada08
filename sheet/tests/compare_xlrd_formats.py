#!/usr/bin/python3
"""Cell formats and sheet layout of binary workbooks: `ostx sheet dump --formats --layout`
against xlrd (formatting_info on).

Usage: compare_xlrd_formats.py [--shard K/N] OSTX CORPUS_DIR [--show N]

Every .xls under CORPUS_DIR that both read is compared on each cell's font (name, height,
weight, italic, underline, colour), fill (pattern and pattern colour), borders, alignment, wrap,
protection and number format; merged ranges and cells with comments and their texts; row heights and hidden rows (rows with ROW records), column widths
and hidden columns, frozen panes, the first visible cell and sheet visibility (xlrd reads no
SELECTION: the active cell is POI's to check). Files that xlrd or ostx
refuse are counted, not compared. Prints the differences by kind and a summary; exits 1 when a
difference of a kind not explained below is found. --shard: the K-th of N shares of the files.
"""
import collections
import os
import sys

import xlrd

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "ostx", "tests"))
import ostx_batches  # noqa: E402

# Kinds of difference that are not faults of ours, with the reason.
EXPLAINED = {
    "window settings of a sheet with several windows": "the engine keeps the first WINDOW2, "
    "PANE and SELECTION of a sheet, xlrd the last",
    "taken from the parent style": "the effective format completes a cell XF from its style "
    "for the groups it does not state; xlrd reports the cell XF's own fields",
}


def unescape(text):
    """The dump's escaped text back as it stands in the file (backslash pairs, hex bytes)."""
    if "\\" not in text:
        return text  # most fields: nothing escaped
    out, i = bytearray(), 0
    raw = text.encode("utf-8")
    while i < len(raw):
        if raw[i] == 0x5C and raw[i + 1:i + 2] == b"\\":
            out.append(0x5C)
            i += 2
        elif raw[i] == 0x5C and raw[i + 1:i + 2] == b"x":
            out.append(int(raw[i + 2:i + 4], 16))
            i += 4
        else:
            out.append(raw[i])
            i += 1
    return out.decode("utf-8", "replace")


# Merged ranges and comments of the last dump parsed, by sheet.
MERGED = {}
COMMENTS = {}


def parse_dump(text):
    MERGED.clear()
    COMMENTS.clear()
    cells, rows, cols, panes, windows, sels, sheets = {}, {}, {}, {}, {}, {}, {}
    for line in text.splitlines():
        parts = line.split("\t")
        kind = parts[0]
        if kind == "sheet":
            fields = dict(p.split("=", 1) for p in parts[3].split(" ") if "=" in p)
            fields["name"] = unescape(parts[2])
            sheets[int(parts[1])] = fields
        elif kind == "cell":
            fields = dict(p.split("=", 1) for p in parts[3:])
            cells[(int(parts[1]), parts[2])] = fields
        elif kind == "row":
            fields = dict(p.split("=", 1) for p in parts[3:])
            rows[(int(parts[1]), int(parts[2]) - 1)] = fields
        elif kind == "col":
            fields = dict(p.split("=", 1) for p in parts[3:])
            cols[(int(parts[1]), parts[2])] = fields
        elif kind == "merged":
            MERGED.setdefault(int(parts[1]), set()).add(parts[2])
        elif kind == "comment":
            COMMENTS.setdefault(int(parts[1]), {})[parts[2]] = unescape(parts[3])
        elif kind in ("pane", "window2", "selection"):
            fields = dict(p.split("=", 1) for p in parts[2:])
            {"pane": panes, "window2": windows, "selection": sels}[kind][int(parts[1])] = fields
    return cells, rows, cols, panes, windows, sels, sheets


def cell_name(col, row):
    letters = ""
    c = col + 1
    while c > 0:
        c, rem = divmod(c - 1, 26)
        letters = chr(ord("A") + rem) + letters
    return f"{letters}{row + 1}"


def rgb(book, index):
    # The system colours: window text (64, and 0x7FFF in fonts) black, window background white.
    if index in (64, 0x7FFF):
        return "000000"
    if index == 65:
        return "FFFFFF"
    colour = book.colour_map.get(index)
    if colour is None:
        return None
    return "%02X%02X%02X" % colour


INHERITED = "taken from the parent style"
WINDOWS = "window settings of a sheet with several windows"
GROUP_FLAG = {
    "font name": "_font_flag", "font height": "_font_flag", "font weight": "_font_flag",
    "font italic": "_font_flag", "font underline": "_font_flag", "font colour": "_font_flag",
    "fill pattern": "_background_flag", "fill colour": "_background_flag",
    "borders": "_border_flag", "alignment": "_alignment_flag", "wrap": "_alignment_flag",
    "locked": "_protection_flag", "number format": "_format_flag",
}
# Workbooks whose sheets hold several windows (a WINDOW2 each): the engine keeps the first
# window's settings, xlrd the last one's.
SEVERAL_WINDOWS = {"12843-1.xls"}


def ours_values(ours):
    fname, height, weight, italic, underline, colour = ours["font"].rsplit(",", 5)
    pattern, fore, _back = ours["fill"].split(",")
    index, text = ours["format"].split(",", 1)
    values = {
        "font name": unescape(fname), "font height": int(height), "font weight": int(weight),
        "font italic": int(italic), "font underline": int(underline), "font colour": colour,
        "fill pattern": int(pattern), "borders": tuple(int(v) for v in ours["borders"].split(",")),
        "alignment": tuple(int(v) for v in ours["align"].split(",")), "wrap": int(ours["wrap"]),
        "locked": int(ours["locked"]),
        "number format": ("built-in", int(index)) if int(index) < 50 else unescape(text),
    }
    if int(pattern) != 0:
        values["fill colour"] = fore
    return values


def xf_values(book, xf):
    """What xlrd gives of an XF, by kind; None where it gives nothing to compare."""
    font = book.font_list[xf.font_index] if xf.font_index < len(book.font_list) else None
    b = xf.border
    values = {
        "fill pattern": xf.background.fill_pattern,
        "fill colour": rgb(book, xf.background.pattern_colour_index),
        "borders": (b.left_line_style, b.right_line_style, b.top_line_style,
                    b.bottom_line_style),
        "alignment": (xf.alignment.hor_align, xf.alignment.vert_align),
        "wrap": xf.alignment.text_wrapped,
        "locked": xf.protection.cell_locked,
    }
    if font is not None:
        values.update({"font name": font.name, "font height": font.height,
                       "font weight": font.weight, "font italic": int(font.italic),
                       "font underline": font.underline_type,
                       "font colour": rgb(book, font.colour_index)})
    fmt = book.format_map.get(xf.format_key)
    # Built-in formats are the engine's locale texts, whose letters' case differs from xlrd's
    # table: their codes are compared; the workbook's own formats by their texts.
    if xf.format_key < 50:
        values["number format"] = ("built-in", xf.format_key)
    elif fmt is not None and fmt.format_str is not None:
        values["number format"] = fmt.format_str
    return values


def compare_file(run, diffs):
    """Compares one file's share of a batch of `ostx sheet dump` (an ostx_batches FileRun)."""
    path = run.path
    if run.crash:
        diffs["ostx crashed"].append(f"{os.path.basename(path)}: {run.crash}")
        return "crashed"
    if run.status != 0:
        return "ostx"
    try:
        book = xlrd.open_workbook(path, formatting_info=True)
    except Exception:  # xlrd cannot read it: nothing to compare with
        return "xlrd"
    cells, rows, cols, panes, windows, sels, sheets = parse_dump(run.out.decode("utf-8"))
    name = os.path.basename(path)

    def differ(kind, where, ours, theirs):
        if name in SEVERAL_WINDOWS and kind in ("frozen", "frozen split", "first visible cell"):
            kind = WINDOWS
        diffs[kind].append(f"{name} {where}: ostx {ours!r}, xlrd {theirs!r}")

    # xlrd lists worksheets only: sheets are matched by name.
    by_name = {fields["name"]: index for index, fields in sheets.items()}
    for x in range(book.nsheets):
        sheet = book.sheet_by_index(x)
        s = by_name.get(sheet.name)
        if s is None:
            differ("sheet missing", f"sheet {sheet.name}", None, x)
            continue
        if s in sheets and int(sheets[s].get("visibility", "0")) != sheet.visibility:
            differ("visibility", f"sheet {s}", sheets[s].get("visibility"), sheet.visibility)
        if sheets.get(s, {}).get("type", "0") != "0":
            continue
        for r in range(sheet.nrows):
            for c in range(sheet.row_len(r)):
                if sheet.cell_type(r, c) == xlrd.XL_CELL_EMPTY:
                    continue
                where = f"{s}!{cell_name(c, r)}"
                ours = cells.get((s, cell_name(c, r)))
                if ours is None:
                    differ("cell missing", where, None, sheet.cell_type(r, c))
                    continue
                xf = book.xf_list[sheet.cell_xf_index(r, c)]
                got = ours_values(ours)
                want = xf_values(book, xf)
                parent = None
                if 0 <= xf.parent_style_index < len(book.xf_list):
                    parent = xf_values(book, book.xf_list[xf.parent_style_index])
                for kind, theirs in want.items():
                    if kind not in got or theirs is None or got[kind] == theirs:
                        continue
                    # The engine completes a cell's format from its parent style for every
                    # group the cell XF does not state itself; xlrd gives the cell XF's own
                    # fields. Such a difference is the style's value shown.
                    flag = getattr(xf, GROUP_FLAG[kind])
                    if not flag and parent is not None and parent.get(kind) == got[kind]:
                        differ(INHERITED, where + " " + kind, got[kind], theirs)
                    else:
                        differ(kind, where, got[kind], theirs)
        for r, info in sheet.rowinfo_map.items():
            ours = rows.get((s, r))
            if ours is None:
                continue
            hidden = int(info.hidden)
            if int(ours["hidden"]) != hidden:
                differ("row hidden", f"{s}!row {r + 1}", ours["hidden"], hidden)
            # Bit 15 of the height word means the sheet's default height.
            height = sheet.default_row_height if info.has_default_height else info.height
            if not hidden and int(ours["height"]) != height:
                differ("row height", f"{s}!row {r + 1}", ours["height"], height)
        for c, info in sheet.colinfo_map.items():
            letters = cell_name(c, 0)[:-1]
            ours = cols.get((s, letters))
            if ours is None:
                differ("column missing", f"{s}!{letters}", None, info.width)
                continue
            if int(ours["units"]) != info.width:
                differ("column width", f"{s}!{letters}", ours["units"], info.width)
            if int(ours["hidden"]) != int(info.hidden):
                differ("column hidden", f"{s}!{letters}", ours["hidden"], info.hidden)
        if s in windows:
            frozen = int(windows[s]["frozen"])
            if frozen != int(sheet.panes_are_frozen):
                differ("frozen", f"sheet {s}", frozen, sheet.panes_are_frozen)
            elif frozen and s in panes:
                ours = (int(panes[s]["x"]), int(panes[s]["y"]))
                theirs = (sheet.vert_split_pos, sheet.horz_split_pos)
                if ours != theirs:
                    differ("frozen split", f"sheet {s}", ours, theirs)
            top = cell_name(sheet.first_visible_colx, sheet.first_visible_rowx)
            if windows[s]["top"] != top:
                differ("first visible cell", f"sheet {s}", windows[s]["top"], top)
        theirs_merged = {f"{cell_name(clo, rlo)}:{cell_name(chi - 1, rhi - 1)}"
                         for rlo, rhi, clo, chi in sheet.merged_cells}
        if MERGED.get(s, set()) != theirs_merged:
            differ("merged ranges", f"sheet {s}", sorted(MERGED.get(s, set()) - theirs_merged),
                   sorted(theirs_merged - MERGED.get(s, set())))
        theirs_notes = {cell_name(c, r): note.text for (r, c), note in sheet.cell_note_map.items()}
        ours_notes = COMMENTS.get(s, {})
        if set(ours_notes) != set(theirs_notes):
            differ("comment cells", f"sheet {s}", sorted(set(ours_notes) - set(theirs_notes)),
                   sorted(set(theirs_notes) - set(ours_notes)))
        for at in set(ours_notes) & set(theirs_notes):
            if ours_notes[at] != theirs_notes[at]:
                differ("comment text", f"{s}!{at}", ours_notes[at], theirs_notes[at])
    return "compared"


def main():
    argv = list(sys.argv)
    shard = ostx_batches.take_shard(argv)
    if shard is None or len(argv) < 3:
        print(__doc__)
        return 2
    ostx, corpus = argv[1], argv[2]
    show = int(argv[4]) if len(argv) > 4 and argv[3] == "--show" else 3
    paths = sorted(os.path.join(d, f) for d, _, fs in os.walk(corpus) for f in fs
                   if f.lower().endswith(".xls"))[shard[0]::shard[1]]
    diffs = collections.defaultdict(list)
    outcome = collections.Counter()
    # ostx reads the files in a few processes rather than one each.
    runs = ostx_batches.run_files([ostx, "sheet", "dump", "--formats", "--layout"], paths, 600)
    for run in ostx_batches.file_runs(runs):
        outcome[compare_file(run, diffs)] += 1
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
          f"{outcome['xlrd']} not read by xlrd; {unexplained} unexplained differences")
    return 1 if unexplained else 0


if __name__ == "__main__":
    sys.exit(main())
