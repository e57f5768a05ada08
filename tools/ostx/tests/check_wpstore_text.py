#!/usr/bin/python3
"""Compares a program's text and pieces views of binary Word documents (`ostx wpstore text FILE`,
`ostx wpstore text FILE --story NAME`, `ostx wpstore pieces FILE`) with what Apache POI reads
(PoiDump.java's text and pieces modes) over every .doc file of the sample corpus.

For each file POI reads: the text equals POI's document text once POI's LF is read as CR, NUL as
'_' and U+F0xx as U+00xx (the program delivers NUL and symbol characters that way); each story
that has characters is as long as its FIB count; the pieces agree line for line. A file POI
refuses must be refused or read by the program cleanly: exit status 0 or 1, never a crash or
hang.

usage: check_wpstore_text.py CORPUS_DIR POIDUMP_JAVA COMMAND...
       e.g. check_wpstore_text.py ../corpus tools/ostx/tests/PoiDump.java build/.../ostx wpstore
"""
import concurrent.futures
import os
import subprocess
import sys

from wpstore_peer import documents, poi_dump

TIMEOUT = 120
STORIES = (("ccpText", "main"), ("ccpFtn", "footnotes"), ("ccpHdd", "headers"),
           ("ccpAtn", "comments"), ("ccpEdn", "endnotes"), ("ccpTxbx", "textboxes"),
           ("ccpHdrTxbx", "headertextboxes"))


def normalised(text):
    out = []
    for ch in text:
        c = ord(ch)
        if c == 0x0A:
            c = 0x0D
        elif c == 0:
            c = 0x5F
        elif 0xF000 <= c <= 0xF0FF:
            c -= 0xF000
        out.append(chr(c))
    return "".join(out)


def run(command, args):
    return subprocess.run(command + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=TIMEOUT)


def decoded(data):
    return data.decode("utf-8", errors="surrogatepass")


def check(command, path, poi_text, poi_pieces):
    refused = not poi_text or poi_text[0].startswith("refused\t")
    try:
        p = run(command, ["text", path])
        q = run(command, ["pieces", path])
    except subprocess.TimeoutExpired:
        return "bad", "timed out"
    if refused:
        if p.returncode in (0, 1) and q.returncode in (0, 1):
            return "skipped", None
        return "bad", f"status {p.returncode}/{q.returncode} on a file POI refuses"
    if p.returncode != 0 or q.returncode != 0:
        return "bad", f"status {p.returncode}/{q.returncode}: " + \
            (p.stderr or q.stderr).decode(errors="replace").strip()
    theirs = bytes.fromhex(poi_text[0][5:]).decode("utf-16-be", errors="surrogatepass")
    ours = decoded(p.stdout)
    if normalised(ours) != normalised(theirs):
        a, b = normalised(ours), normalised(theirs)
        at = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
        return "bad", f"text differs at {at}: ours {a[at:at + 20]!r} POI {b[at:at + 20]!r} " \
            f"({len(a)} against {len(b)} characters)"
    if q.stdout.decode().splitlines() != [l for l in poi_pieces if l.startswith("piece\t")]:
        return "bad", "pieces differ"
    fib = run(command, ["fib", path])
    counts = dict(l.split("\t")[:2] for l in fib.stdout.decode().splitlines() if "\t" in l)
    for field, story in STORIES:
        want = int(counts.get(field, "0"))
        if want == 0:
            continue
        s = run(command, ["text", path, "--story", story])
        got = len(decoded(s.stdout).encode("utf-16-le", errors="surrogatepass")) // 2
        if s.returncode != 0 or got != want:
            return "bad", f"story {story}: {got} characters, status {s.returncode}, FIB {want}"
    return "ok", None


def main():
    if len(sys.argv) < 4:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    corpus, java_source, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    files = list(documents(corpus))
    texts = poi_dump(java_source, "text", files)
    pieces = poi_dump(java_source, "pieces", files)
    counts = {"ok": 0, "skipped": 0, "bad": 0}
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        for path, (kind, why) in zip(files, pool.map(
                lambda f: check(command, f, texts.get(f, []), pieces.get(f, [])), files)):
            counts[kind] += 1
            if kind == "bad":
                print(f"{os.path.relpath(path, corpus)}: {why}")
    print(f"{counts['ok']} passed, {counts['bad']} failed, {counts['skipped']} skipped: "
          ".doc text and pieces against POI (skipped: refused by POI)")
    return 1 if counts["bad"] or counts["ok"] == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
