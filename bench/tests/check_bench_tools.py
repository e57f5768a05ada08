#!/usr/bin/python3
"""Checks of the word-processing benchmarks' own tools: the launcher that measures a command's
peak resident set, and the text long.doc is made from.

    check_bench_tools.py LAUNCHER
"""
import hashlib
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True
import gen_long_doc  # noqa: E402

MIB = 1024 * 1024
# SHA-256 of the full document's text. LibreOffice's page count (gen_long_doc.PAGES) was
# measured on exactly this text: a change to the recipe must be measured again
# (gen_long_doc.py OUTDIR --pages, then PARAGRAPHS set to match) before this is updated.
TEXT_SHA256 = "cf2a28a82f4a158c9d4d9ee7d870429ae0ec66135993a1cb45a05424ed8c362d"


def launch(launcher, argv):
    """(peak RSS in MiB, exit code) the launcher reports for argv."""
    with tempfile.TemporaryDirectory() as scratch:
        result = os.path.join(scratch, "result")
        subprocess.run([launcher, result] + argv, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        with open(result) as f:
            _, kib, status = (int(x) for x in f.read().split())
    return kib * 1024 / MIB, os.waitstatus_to_exitcode(status)


def check_launcher(launcher):
    failures = []
    # This process holds 64 MiB of touched pages while it launches: none of them may count
    # towards a child's peak (a child forked straight from here would report at least 64).
    held = b"x" * (64 * MIB)
    python = sys.executable
    cases = [
        # (what, argv, least MiB, most MiB, exit code)
        ("a command that allocates nothing", ["/bin/true"], 0, 32, 0),
        ("a command that touches 48 MiB",
         [python, "-c", "b = b'y' * (48 << 20)"], 48, 64 + 48, 0),
        ("a failing command's exit code", ["/bin/sh", "-c", "exit 3"], 0, 32, 3),
        ("a missing program", ["/nonexistent/program"], 0, 32, 127),
    ]
    for what, argv, least, most, code in cases:
        rss, got = launch(launcher, argv)
        if not least <= rss < most or got != code:
            failures.append("%s: %.1f MiB, exit %d; want [%d, %d) MiB, exit %d" %
                            (what, rss, got, least, most, code))
    del held
    return failures


def check_text():
    failures = []
    digest = hashlib.sha256()
    counts = set()
    for i in range(gen_long_doc.PARAGRAPHS):
        text = gen_long_doc.paragraph(i)
        words = text.split(" ")
        counts.add(len(words))
        if not 20 <= len(words) <= 120 or not text.endswith(".") or not text[0].isupper():
            failures.append("paragraph %d is not 20 to 120 words of sentences: %r" % (i, text))
            break
        digest.update((text + "\n").encode("utf-8"))
    if min(counts) != 20 or max(counts) != 120:
        failures.append("paragraph lengths run %d to %d words, not 20 to 120" %
                        (min(counts), max(counts)))
    if digest.hexdigest() != TEXT_SHA256:
        failures.append("the text changed (%s): measure its pages again before updating "
                        "TEXT_SHA256" % digest.hexdigest())
    return failures


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    failures = check_launcher(argv[1]) + check_text()
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
