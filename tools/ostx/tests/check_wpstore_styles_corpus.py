#!/usr/bin/python3
"""Compares a program's `styles`, `fonts` and `lists` views of binary Word documents
(`ostx wpstore VIEW --batch FILE...`) with what Apache POI reads (PoiDump's modes of the same
names)
over every .doc file of the sample corpus.

styles: istd, sti, base and next of every definition agree; the names agree, except that a
built-in style whose stored name differs (case ignored) from the engine's name must show the
engine's name (the program prints it as the last column). fonts: index, name and family. lists:
every list's lsid, per level (as many as POI reads) nfc, start and number text, and every
override with its level overrides. A file POI refuses must be refused or read by the program
cleanly (exit status 0 or 1), never a crash or hang.

usage: check_wpstore_styles_corpus.py CORPUS_DIR POI_CLASSES COMMAND...
"""
import os
import sys

from wpstore_peer import documents, ostx_views, poi_dumps

TIMEOUT = 60
VIEWS = ("styles", "fonts", "lists")


def compare_styles(ours, theirs):
    mine = {}
    for line in ours:
        f = line.split("\t")
        if f[0] == "style":
            mine[f[1]] = f
    problems = []
    for line in theirs:
        f = line.split("\t")
        if f[0] != "style":
            continue
        istd, sti, base, nxt = f[1], f[2], f[3], f[4]
        # POI keeps a terminator that a count includes.
        name = "\t".join(f[5:]).rstrip("\x00")
        m = mine.pop(istd, None)
        if m is None:
            problems.append(f"istd {istd} missing")
            continue
        if (m[2], m[5], m[6]) != (sti, base, nxt):
            problems.append(f"istd {istd}: ours {m[2]}/{m[5]}/{m[6]} POI {sti}/{base}/{nxt}")
        engine = m[10]
        if engine != "-" and name.lower() != engine.lower():
            if m[3] != engine:
                problems.append(f"istd {istd}: {m[3]!r} not renamed to {engine!r}")
        elif m[3] != name:
            problems.append(f"istd {istd}: name {m[3]!r} POI {name!r}")
    if mine:
        problems.append(f"extra definitions {sorted(mine)[:3]}")
    return problems


def compare_lists(ours, theirs):
    levels = {}
    rest = []
    for line in ours:
        f = line.split("\t")
        if f[0] == "level":
            levels[(f[1], f[2])] = f[3:7]
        elif f[0] in ("list", "override", "lfolvl"):
            rest.append(line)
    problems = []
    other = []
    for line in theirs:
        f = line.split("\t")
        if f[0] == "level":
            m = levels.get((f[1], f[2]))
            if m is None or (m[0], m[1], m[3]) != (f[3], f[4], "\t".join(f[6:])):
                problems.append(f"list {f[1]} level {f[2]}: ours {m} POI {f[3:]}")
        else:
            other.append(line)
    if rest != other:
        diff = [f"ours {a!r} POI {b!r}" for a, b in zip(rest, other) if a != b][:3]
        if len(rest) != len(other):
            diff.append(f"{len(rest)} lines against POI's {len(other)}")
        problems += diff
    return problems


def check(view, p, poi_lines):
    if p.status is None:
        return "bad", p.err
    refused = bool(poi_lines) and poi_lines[0].startswith("refused\t")
    if refused or poi_lines is None:
        return ("skipped", None) if p.status in (0, 1) else (
            "bad", f"status {p.status} on a file POI refuses")
    if p.status != 0:
        return "bad", f"status {p.status}: {p.err}"
    ours = p.text().splitlines()
    if view == "styles":
        problems = compare_styles(ours, poi_lines)
    elif view == "lists":
        problems = compare_lists(ours, poi_lines)
    else:
        problems = [] if ours == poi_lines else [
            f"ours {a!r} POI {b!r}" for a, b in zip(ours, poi_lines) if a != b][:3] or [
            f"{len(ours)} lines against POI's {len(poi_lines)}"]
    return ("bad", "; ".join(problems[:3])) if problems else ("ok", None)


def main():
    if len(sys.argv) < 4:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    corpus, poi_classes, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    files = list(documents(corpus))
    failed = 0
    every_dump = poi_dumps(poi_classes, VIEWS, files)
    for view in VIEWS:
        dumps = every_dump[view]
        shown = ostx_views(command, view, files, timeout=TIMEOUT)
        counts = {"ok": 0, "skipped": 0, "bad": 0}
        for path in files:
            kind, why = check(view, shown[path], dumps.get(path))
            counts[kind] += 1
            if kind == "bad":
                print(f"{view} BAD {os.path.relpath(path, corpus)}: {why}")
        print(f"{view}: {counts['ok']} agree, {counts['skipped']} refused by POI, "
              f"{counts['bad']} bad")
        failed += counts["bad"]
        if counts["ok"] == 0:
            print(f"{view}: nothing compared (is POI installed?)")
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
