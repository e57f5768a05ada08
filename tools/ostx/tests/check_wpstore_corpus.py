#!/usr/bin/python3
"""Compares a program's `fib` view of binary Word documents (`ostx wpstore fib FILE`) with what
Apache POI reads (PoiDump.java's fib mode) over every .doc file of the sample corpus.

For each file POI reads, the FibBase fields, the story counts and every fc/lcb pair (the Word 97
block's and the later ones) must agree. A file POI refuses (Word 6/95, encrypted, damaged) must
be refused or read by the program cleanly: exit status 0 or 1, never a crash or hang.

usage: check_wpstore_corpus.py CORPUS_DIR POIDUMP_JAVA COMMAND...
       e.g. check_wpstore_corpus.py ../corpus tools/ostx/tests/PoiDump.java build/.../ostx wpstore
"""
import concurrent.futures
import os
import subprocess
import sys

TIMEOUT = 60
POI_CLASSPATH = "/usr/share/java/poi-scratchpad.jar:/usr/share/java/poi.jar"
COMPARED = ("wIdent", "nFib", "lid", "pnNext", "flags", "nFibBack", "lKey", "envr", "flags2",
            "cbRgFcLcb", "ccpText", "ccpFtn", "ccpHdd", "ccpAtn", "ccpEdn", "ccpTxbx",
            "ccpHdrTxbx", "pair", "extra")


def documents(corpus):
    for root, _, files in os.walk(corpus):
        for name in sorted(files):
            if name.lower().endswith(".doc"):
                yield os.path.join(root, name)


def poi_dump(java_source, files):
    p = subprocess.run(["java", "-cp", POI_CLASSPATH, java_source, "fib"] + files,
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=600)
    dumps, current = {}, None
    for line in p.stdout.decode(errors="replace").splitlines():
        if line.startswith("file\t"):
            current = line[5:]
            dumps[current] = []
        elif current is not None:
            dumps[current].append(line)
    return dumps


def compared(lines):
    return [l for l in lines if l.split("\t", 1)[0] in COMPARED]


def check(command, path, poi_lines):
    try:
        p = subprocess.run(command + ["fib", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return "bad", "timed out"
    refused = bool(poi_lines) and poi_lines[0].startswith("refused\t")
    if refused or not poi_lines:
        if p.returncode in (0, 1):
            return "skipped", None
        return "bad", f"status {p.returncode} on a file POI refuses"
    if p.returncode != 0:
        return "bad", f"status {p.returncode}: {p.stderr.decode(errors='replace').strip()}"
    ours = compared(p.stdout.decode(errors="replace").splitlines())
    theirs = compared(poi_lines)
    if ours != theirs:
        diff = [f"ours {a!r} POI {b!r}" for a, b in zip(ours, theirs) if a != b][:3]
        if len(ours) != len(theirs):
            diff.append(f"{len(ours)} lines against POI's {len(theirs)}")
        return "bad", "; ".join(diff)
    return "ok", None


def main():
    if len(sys.argv) < 4:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    corpus, java_source, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    files = list(documents(corpus))
    dumps = poi_dump(java_source, files)
    counts = {"ok": 0, "skipped": 0, "bad": 0}
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for path, (kind, why) in zip(files, pool.map(
                lambda f: check(command, f, dumps.get(f, [])), files)):
            counts[kind] += 1
            if kind == "bad":
                print(f"{os.path.relpath(path, corpus)}: {why}")
    print(f"{counts['ok']} passed, {counts['bad']} failed, {counts['skipped']} skipped: "
          ".doc files against POI (skipped: refused by POI)")
    return 1 if counts["bad"] or counts["ok"] == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
