#!/usr/bin/python3
"""Corpus checks of `ostx pptx slides`, each one ostx run over every package of the corpus.

usage: check_pptx_slides_corpus.py slides|props CORPUS OSTX

  slides  the slide size, the slides in show order (id, relationship id, part name), the
          masters, the notes master and the custom show count equal the reading of
          pptx_reference.py; a package the reference cannot read must fail in ostx too.
  props   the five property lines equal those of `ostx props` over the same packages (those
          whose presentation part ostx reads).
Prints each difference and exits 1 when there is one.
"""
import os
import subprocess
import sys
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pptx_reference  # noqa: E402

PROP_KEYS = ("title:", "author:", "description:", "created:", "modified:")


def packages(corpus):
    found = []
    for folder, _, files in os.walk(corpus):
        for name in files:
            if name.lower().endswith((".pptx", ".pptm", ".ppsx")):
                found.append(os.path.join(folder, name))
    return sorted(found)


def run_blocks(command, paths):
    """Runs an ostx command over every package once; its output lines by package."""
    done = subprocess.run(command + paths, capture_output=True, timeout=600)
    text = done.stdout.decode("utf-8", "surrogateescape")
    blocks, current = {}, None
    for line in text.split("\n"):
        if line.startswith("==> ") and line.endswith(" <=="):
            current = line[4:-4]
            blocks[current] = []
        elif current is not None and line:
            blocks[current].append(line)
    return blocks, done.stderr.decode("utf-8", "replace")


def reference_slides(path):
    out = []
    try:
        with zipfile.ZipFile(path) as z:
            pptx_reference.slides(z, out)
    except (zipfile.BadZipFile, ET.ParseError, KeyError, ValueError) as e:
        return None, type(e).__name__
    return out, None


def expected_lines(ref):
    lines, shows = [], 0
    for line in ref:
        kind, _, rest = line.partition(" ")
        if kind == "SIZE":
            lines.append("size: " + rest)
        elif kind == "SLIDE":
            lines.append("slide: " + rest.replace(" ?", " -"))
        elif kind == "MASTER":
            lines.append("master: " + rest.replace(" ?", " -"))
        elif kind == "NOTESMASTER":
            lines.append("notes master: " + rest.replace(" ?", " -"))
        elif kind == "CUSTSHOWS":
            shows = rest
    lines.append("custom shows: %s" % shows)
    return lines


def check_slides(paths, ostx):
    blocks, stderr = run_blocks([ostx, "pptx", "slides"], paths)
    problems = 0
    for path in paths:
        got = [l for l in blocks.get(path, []) if not l.startswith(PROP_KEYS)]
        ref, error = reference_slides(path)
        if ref is None:
            if any(l.startswith("size:") for l in got):
                print("%s: the reference cannot read it (%s), ostx did" % (path, error))
                problems += 1
            continue
        want = expected_lines(ref)
        # A master without an id takes one that ostx makes up: any of 2^31 and above.
        if len(got) == len(want):
            for i, (w, g) in enumerate(zip(want, got)):
                if w.startswith("master: - ") and g.startswith("master: "):
                    gid = g.split(" ")[1]
                    if gid.isdigit() and int(gid) >= 2 ** 31 and g.split(" ")[2:] == w.split(" ")[2:]:
                        want[i] = g
        if got != want:
            problems += 1
            print("%s differs:\n  ostx:      %s\n  reference: %s" % (path, got, want))
    if problems:
        sys.stderr.write(stderr)
    return problems


def check_props(paths, ostx):
    slides, _ = run_blocks([ostx, "pptx", "slides"], paths)
    props, _ = run_blocks([ostx, "props"], paths)
    problems = 0
    for path in paths:
        # A package whose presentation part cannot be read (the slides check holds that
        # against the reference) prints no properties.
        if not any(l.startswith("size:") for l in slides.get(path, [])):
            continue
        got = [l for l in slides.get(path, []) if l.startswith(PROP_KEYS)]
        want = [l for l in props.get(path, []) if l.startswith(PROP_KEYS)]
        if got != want:
            problems += 1
            print("%s: properties differ:\n  pptx slides: %s\n  props:       %s" % (path, got, want))
    return problems


def main():
    mode, corpus, ostx = sys.argv[1:4]
    paths = packages(corpus)
    if not paths:
        print("no packages under " + corpus)
        return 1
    problems = check_slides(paths, ostx) if mode == "slides" else check_props(paths, ostx)
    print("%d packages, %d differ" % (len(paths), problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
