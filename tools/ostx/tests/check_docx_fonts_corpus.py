#!/usr/bin/python3
"""Checks the font table as the Open XML word-processing model indexes it (`ostx docx fonts FILE`)
against python3-docx and python3-lxml over every package of the sample corpus that python3-docx
opens:

- the fonts listed are the `w:font` children of the font table part as lxml reads them (names
  with their references decoded, families from `w:family`), plus those of the six common fonts
  (Arial, Calibri, Courier New, Symbol, Times New Roman, Wingdings) that the table lacks when it
  has an end tag, in byte order of the names (equal names in document order);
- the default font is the theme's minor Latin font when the table lists it, Calibri otherwise
  (added, in memory only, when even the table lacks it); the major and minor lines name the
  theme's fonts as lxml reads the theme, or the default font for a name the table lacks;
- nothing crashes or hangs.

usage: check_docx_fonts_corpus.py [--shard K/N] CORPUS_DIR COMMAND...
       (--shard: the K-th of N shares of the packages)
       e.g. check_docx_fonts_corpus.py ../shared/corpus build/tools/ostx/ostx docx
"""
import concurrent.futures
import os
import subprocess
import sys
import threading

import docx
from lxml import etree

from ostx_batches import files_ending, shard_or_usage

# python3-docx parses every package with one lxml parser shared by the whole process, and an
# lxml parser must not be used by two threads at once: the peer opens one package at a time
# (the programs under test still run side by side).
PEER_LOCK = threading.Lock()

TIMEOUT = 60
W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
COMMON = [("Arial", "swiss"), ("Calibri", "swiss"), ("Courier New", "modern"),
          ("Symbol", "roman"), ("Times New Roman", "roman"), ("Wingdings", "other")]
FAMILIES = {"roman", "swiss", "modern", "script"}
MAX_NAME_BYTES = 255


def cut(name):
    """A name as the model keeps it: at most 255 bytes, cut at a character boundary."""
    raw = name.encode("utf-8")
    if len(raw) <= MAX_NAME_BYTES:
        return name
    return raw[:MAX_NAME_BYTES].decode("utf-8", "ignore")


def related_blob(part, kind):
    for rel in part.rels.values():
        if rel.reltype.endswith("/" + kind) and not rel.is_external:
            return rel.target_part.blob
    return None


def theme_fonts(blob):
    if not blob:
        return "", ""
    root = etree.fromstring(blob)
    found = []
    for which in ("majorFont", "minorFont"):
        latin = root.find(f".//{A}{which}/{A}latin")
        found.append(latin.get("typeface", "") if latin is not None else "")
    return found[0], found[1]


def expected(path):
    """The lines `ostx docx fonts` should print, or None when python3-docx cannot open it."""
    try:
        with PEER_LOCK:
            part = docx.Document(path).part
    except Exception:
        return None
    fonts = []
    table = related_blob(part, "fontTable")
    closed = False
    if table is not None:
        root = etree.fromstring(table)
        # The model reads the table under the prefix "w", as Word writes it.
        if root.tag == W + "fonts" and root.prefix == "w":
            closed = b"</w:fonts>" in table
            for font in root:
                if font.tag != W + "font":
                    continue
                family = font.find(W + "family")
                value = family.get(W + "val") if family is not None else None
                fonts.append((cut(font.get(W + "name", "")), value if value in FAMILIES else
                              "other"))
    major, minor = theme_fonts(related_blob(part, "theme"))
    names = {name for name, _ in fonts}
    if closed:
        fonts += [f for f in COMMON if f[0] not in names]
    elif minor not in names and "Calibri" not in names:
        fonts.append(("Calibri", "swiss"))
    fonts.sort(key=lambda f: f[0].encode("utf-8"))
    names = [name for name, _ in fonts]
    default = names.index(minor) if minor and minor in names else names.index("Calibri")
    lines = [f"font {i} {family} {name}" for i, (name, family) in enumerate(fonts)]
    lines.append(f"default {default} {names[default]}")
    for label, theme in (("major", major), ("minor", minor)):
        if not theme:
            lines.append(f"{label} -")
        else:
            index = names.index(theme) if theme in names else default
            lines.append(f"{label} {index} {names[index]}")
    return lines


def check_one(command, path):
    lines = expected(path)
    if lines is None:
        return 0, []
    name = os.path.basename(path)
    try:
        run = subprocess.run(command + ["fonts", path], capture_output=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return 1, [f"{name}: hangs"]
    if run.returncode != 0:
        return 1, [f"{name}: exit {run.returncode} {run.stderr.decode('utf-8', 'replace')}"]
    got = run.stdout.decode("utf-8").splitlines()
    if got != lines:
        diff = [f"  want {w!r}\n  got  {g!r}" for w, g in zip(lines, got) if w != g]
        return 1, [f"{name}: {len(got)} lines, {len(lines)} expected"] + diff[:5]
    return 1, []


def main():
    argv = sys.argv[1:]
    share, shares = shard_or_usage(argv, __doc__)
    corpus, command = argv[0], argv[1:]
    every = files_ending(corpus, (".docx", ".docm"))
    paths = every[share::shares]
    problems = []
    checked = 0
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        for ok, found in pool.map(lambda p: check_one(command, p), paths):
            checked += ok
            problems += found
    print(f"{len(paths)} of {len(every)} packages, {checked} opened by python3-docx and checked")
    # At least 100 of the corpus's packages open in python3-docx; a share, its part of them, less
    # the few refused packages that may bunch in one share.
    least = 100 if shares == 1 else max(0, 100 * len(paths) // len(every) - 8)
    if checked < least:
        problems.append(f"expected at least {least} packages python3-docx opens, found {checked}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
