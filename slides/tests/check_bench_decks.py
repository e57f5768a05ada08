#!/usr/bin/python3
"""The presentation benchmarks' decks (bench/gen_deck.py) as LibreOffice writes them hold what
the engine reads as titles, outline text and notes.

A three-slide deck of the generator's recipe, converted to .ppt by one LibreOffice run (its
.ppt export keeps placeholders only on pages with a title-and-outline layout, a stricter test of
the recipe than its .pptx export): `ostx slides outline` gives each slide's title and its five
body paragraphs, `ostx slides notes` each slide's note, exactly as the recipe wrote them. Then a
letter typed at the start of the first two notes through `ostx slides edit` and saved reads back
in place, the rest of each note unchanged.

usage: check_bench_decks.py OSTX
"""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "bench"))
sys.path.insert(0, os.path.join(ROOT, "testsupport"))
sys.dont_write_bytecode = True  # keep the source folders clean
import gen_deck  # noqa: E402
import libreoffice  # noqa: E402

SLIDES = 3
TIMEOUT = 60


def ostx(tool, *args):
    done = subprocess.run([tool, *args], capture_output=True, text=True, timeout=TIMEOUT)
    if done.returncode != 0:
        raise RuntimeError("ostx %s failed: %s" % (" ".join(args), done.stderr.strip()))
    return done.stdout


def notes(tool, deck):
    """Each slide's note as `ostx slides notes` prints it (paragraph marks as \\x0D)."""
    found = re.findall(r'^slide (\d+): "(.*)"$', ostx(tool, "slides", "notes", deck), re.M)
    return [text for _, text in found]


def expected_outline():
    lines = []
    for i in range(SLIDES):
        lines.append("slide %d" % i)
        lines.append("  " + gen_deck.words(i, 4).capitalize())
        lines += ["    " + gen_deck.words(i * 7 + p, 12) for p in range(5)]
    return lines


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    tool = argv[1]
    failures = []
    with tempfile.TemporaryDirectory(prefix="ostx-bench-decks-") as scratch:
        source = os.path.join(scratch, "deck.fodp")
        gen_deck.write_fodp(source, SLIDES)
        out = os.path.join(scratch, "out")
        os.makedirs(out)
        libreoffice.convert(scratch, "ppt", out, [source])
        deck = os.path.join(out, "deck.ppt")

        outline = ostx(tool, "slides", "outline", deck).rstrip("\n").split("\n")
        if outline != expected_outline():
            failures.append("outline:\n  got      %r\n  expected %r"
                            % (outline, expected_outline()))
        written = [gen_deck.words(i * 13, 20) for i in range(SLIDES)]
        read = notes(tool, deck)
        if read != written:
            failures.append("notes: got %r, expected %r" % (read, written))

        # The notes view's text is the notes one after another, each with one paragraph end;
        # the second note starts after the first, its end and the letter typed before it.
        script = os.path.join(scratch, "script")
        with open(script, "w") as f:
            f.write("select notes 0 0\ntype Q\nselect notes %d %d\ntype Z\nsave\n"
                    % ((len(written[0]) + 2,) * 2))
        try:
            ostx(tool, "slides", "edit", deck, "--script", script, "--print", "none",
                 "--scratch", os.path.join(scratch, "edit"))
            read = notes(tool, deck)
        except RuntimeError as error:
            read = str(error)
        edited = ["Q" + written[0], "Z" + written[1]] + written[2:]
        if read != edited:
            failures.append("notes after the typed and saved letters: got %r, expected %r"
                            % (read, edited))
    for failure in failures:
        print("FAIL", failure)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
