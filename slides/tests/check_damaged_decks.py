#!/usr/bin/python3
"""Damaged decks made from corpus presentations are refused with words, never opened as empty
decks that a save would write over the file.

Each case copies a deck and damages it: a package's ppt/presentation.xml made not well-formed
(a tag left open inside the slide list, the part cut short), a binary deck with a zeroed range
in its records (the document record's length, the offsets of its persist directory). For each:

- `ostx slides info` and `ostx slides render --no-write` end with status 1, print no slide
  count, and name the file with a reason in words and a result code;
- `ostx slides edit` with a typing and save script ends with a failure and leaves the file's
  bytes as they were.

The undamaged decks are opened and counted first, so that the damage is what the test sees.

usage: check_damaged_decks.py CORPUS_DIR OSTX
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

import olefile

REFUSAL = re.compile(r"^ostx: .+: [a-z][^()]{8,} \(0x0737[0-9A-F]{4}\)$")


def package_with_presentation(source, target, damage):
    with zipfile.ZipFile(source) as z, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as out:
        for info in z.infolist():
            data = z.read(info.filename)
            if info.filename == "ppt/presentation.xml":
                data = damage(data)
            out.writestr(info, data)


def open_tag_in_slide_list(xml):
    assert b"<p:sldIdLst>" in xml
    return xml.replace(b"<p:sldIdLst>", b"<p:sldIdLst", 1)


def cut_short(xml):
    return xml[:xml.index(b"<p:sldIdLst>") + 20]


def records(stream):
    """(offset, type, length) of the stream's top-level records."""
    at = 0
    while at + 8 <= len(stream):
        _, kind, length = struct.unpack_from("<HHI", stream, at)
        yield at, kind, length
        at += 8 + length


def binary_with_document(source, target, damage):
    shutil.copyfile(source, target)
    with olefile.OleFileIO(source) as ole:
        stream = bytearray(ole.openstream("PowerPoint Document").read())
    damage(stream)
    with olefile.OleFileIO(target, write_mode=True) as ole:
        ole.write_stream("PowerPoint Document", bytes(stream))


def zero_document_length(stream):
    """Every document record's length zeroed: its atom and slide list are gone."""
    found = [at for at, kind, _ in records(stream) if kind == 0x03E8]
    assert found
    for at in found:
        stream[at + 4:at + 8] = bytes(4)


def zero_persist_offsets(stream):
    """The offsets of every persist directory zeroed after the first entry's: each object
    they place, slides among them, is sought at the start of the stream."""
    found = [(at, length) for at, kind, length in records(stream) if kind == 0x1772]
    assert found
    for at, length in found:
        stream[at + 8 + 8:at + 8 + length] = bytes(length - 8)


CASES = [
    # name, deck, maker, damage
    ("presentation part with a tag left open", "poi/slideshow/60042.pptx",
     package_with_presentation, open_tag_in_slide_list),
    ("presentation part cut short", "poi/slideshow/60042.pptx", package_with_presentation,
     cut_short),
    ("document record of length zero", "poi/slideshow/headers_footers.ppt",
     binary_with_document, zero_document_length),
    ("persist offsets zeroed", "poi/slideshow/headers_footers.ppt", binary_with_document,
     zero_persist_offsets),
]


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, timeout=120, **kwargs)


def main():
    corpus, ostx = sys.argv[1], sys.argv[2]
    problems = []
    with tempfile.TemporaryDirectory() as work:
        for number, (name, deck, make, damage) in enumerate(CASES):
            source = os.path.join(corpus, deck)
            whole = run([ostx, "slides", "info", source])
            if whole.returncode != 0 or "slides: 2" not in whole.stdout:
                problems.append("%s: the undamaged deck does not open with 2 slides: %s" % (
                    name, whole.stderr.strip()))
                continue
            target = os.path.join(work, "case%d%s" % (number, os.path.splitext(deck)[1]))
            make(source, target, damage)
            with open(target, "rb") as f:
                before = f.read()
            for verb in (["slides", "info"], ["slides", "render", "--no-write"]):
                r = run([ostx] + verb + [target])
                said = r.stderr.strip().splitlines()
                if r.returncode != 1 or r.stdout.strip():
                    problems.append("%s: %s: status %d, printed %r" % (
                        name, verb[1], r.returncode, r.stdout[:80]))
                if len(said) != 1 or not REFUSAL.match(said[0]) or target not in said[0]:
                    problems.append("%s: %s: refused without a reason in words: %r" % (
                        name, verb[1], said))
            edit = run([ostx, "slides", "edit", target, "--scratch", os.path.join(work, "s%d" %
                                                                                    number),
                        "--print", "none"], input="type Xq\nsave\n")
            if edit.returncode == 0:
                problems.append("%s: slides edit typed and saved" % name)
            with open(target, "rb") as f:
                if f.read() != before:
                    problems.append("%s: the file was written over" % name)
            print("%s: %s" % (name, edit.stderr.strip().splitlines()[:1]))
    for p in problems:
        print(p)
    print("%d cases, %d problems" % (len(CASES), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
