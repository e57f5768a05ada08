#!/usr/bin/python3
"""Compares a program's bookmarks, fields, notes, comments, headers, sections, shapes and revisions views
of binary Word documents (`ostx wpstore VIEW --batch FILE...`) with what Apache POI reads
(PoiDump's modes of the same names) over every .doc file of the sample corpus.

Lines are compared as multisets (order aside). bookmarks: POI 4.0.1 pairs the i-th start with
the i-th end point instead of following the start's ibkl ([MS-DOC] FBKF), which LibreOffice
follows as the program does; so names with their starts, and the end CPs as a whole, are
compared. shapes: the part, CP and spid of every anchor,
and the picture offset wherever POI finds one. revisions: our view's last column (the date) is
not compared. A file POI refuses must be refused or read by the program cleanly (exit status 0
or 1), never a crash or hang.

usage: check_wpstore_references_corpus.py [--shard K/N] CORPUS_DIR POI_CLASSES COMMAND...
(--shard: the K-th of N shares of the documents, each share with its own POI run.)
"""
import collections
import os
import sys

from ostx_batches import shard_or_usage
from wpstore_peer import documents, ostx_views, poi_dumps

TIMEOUT = 60
VIEWS = ("bookmarks", "fields", "notes", "comments", "headers", "sections", "shapes", "revisions")


def normalise(view, lines, ours):
    out = []
    for line in lines:
        f = line.split("\t")
        if view == "shapes":
            # ours: shape PART CP SPID KIND WIDTH HEIGHT OFFSET; POI: shape PART CP SPID OFFSET
            f = f[:4] + [f[7] if ours else f[4]]
        elif view == "revisions" and ours:
            f = f[:5]
        elif view == "comments" and ours:
            f = f[:5]  # the commented range is ours alone
        elif view == "headers" and f[0] == "section-story":
            continue
        out.append(tuple(f))
    return out


def compare(view, ours, theirs):
    mine = normalise(view, ours, True)
    poi = normalise(view, theirs, False)
    if view == "shapes":
        # Where POI finds no picture offset, ours is not compared.
        poi_keys = collections.Counter(p[:4] for p in poi)
        mine_keys = collections.Counter(m[:4] for m in mine)
        problems = []
        if poi_keys != mine_keys:
            problems.append(f"anchors: ours {sorted(mine_keys - poi_keys)[:3]} "
                            f"POI {sorted(poi_keys - mine_keys)[:3]}")
        offsets = {m[:4]: m[4] for m in mine}
        for p in poi:
            if p[4] != "-" and offsets.get(p[:4]) != p[4]:
                problems.append(f"shape {p[:4]}: offset ours {offsets.get(p[:4])} POI {p[4]}")
        return problems
    if view == "bookmarks":
        problems = []
        starts = (collections.Counter((m[1], m[3]) for m in mine),
                  collections.Counter((p[1], p[3]) for p in poi))
        ends = (collections.Counter(m[2] for m in mine), collections.Counter(p[2] for p in poi))
        for what, (a, b) in (("starts", starts), ("ends", ends)):
            if a != b:
                problems.append(f"{what}: ours {sorted(a - b)[:3]} POI {sorted(b - a)[:3]}")
        return problems
    a, b = collections.Counter(mine), collections.Counter(poi)
    if a == b:
        return []
    return [f"ours {sorted(a - b)[:3]} POI {sorted(b - a)[:3]}"]


def check(view, p, poi_lines):
    if p.status is None:
        return "bad", p.err
    refused = poi_lines is None or (bool(poi_lines) and poi_lines[0].startswith("refused\t"))
    if refused:
        return ("skipped", None) if p.status in (0, 1) else (
            "bad", f"status {p.status} on a file POI refuses")
    if p.status != 0:
        return "bad", f"status {p.status}: {p.err}"
    problems = compare(view, p.text().splitlines(), poi_lines)
    return ("bad", "; ".join(problems)) if problems else ("ok", None)


def main():
    argv = sys.argv[1:]
    share, shares = shard_or_usage(argv, __doc__)
    corpus, poi_classes, command = argv[0], argv[1], argv[2:]
    files = list(documents(corpus))[share::shares]
    failed = False
    every_dump = poi_dumps(poi_classes, VIEWS, files)
    for view in VIEWS:
        dumps = every_dump[view]
        shown = ostx_views(command, view, files, timeout=TIMEOUT)
        counts = collections.Counter()
        for path in files:
            status, detail = check(view, shown[path], dumps.get(path))
            counts[status] += 1
            if status == "bad":
                failed = True
                print(f"{view} BAD {os.path.relpath(path, corpus)}: {detail}")
        print(f"{view}: {counts['ok']} agree, {counts['skipped']} refused by POI, "
              f"{counts['bad']} bad")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
