#!/usr/bin/python3
"""Compares a program's `fib` view of binary Word documents (`ostx wpstore fib --batch FILE...`)
with what Apache POI reads (PoiDump's fib mode) over every .doc file of the sample corpus.

For each file POI reads, the FibBase fields, the story counts and every fc/lcb pair (the Word 97
block's and the later ones) must agree. A file POI refuses (Word 6/95, encrypted, damaged) must
be refused or read by the program cleanly: exit status 0 or 1, never a crash or hang.

With --runs first, compares the `chars` and `paras` views instead with PoiDump's runs mode
(HWPFLister's "original" CHPX and PAPX lists): the CP range of every run that POI does not
leave empty, and each run's sprm codes with their operands (fixed-size operands as POI reads
them; variable ones by code). The fast-saved files of FAST_SAVED are expected to differ: POI
merges their pieces' sprms into its runs, which the model does only when it opens them. A run
with no properties over text no page of the file covers is the program's own and not compared.

usage: check_wpstore_corpus.py [--runs] CORPUS_DIR POI_CLASSES COMMAND...
       e.g. check_wpstore_corpus.py ../corpus build/test/java build/test/.../ostx wpstore
"""
import os
import sys

from wpstore_peer import documents, ostx_views, poi_dump

TIMEOUT = 60
COMPARED = ("wIdent", "nFib", "lid", "pnNext", "flags", "nFibBack", "lKey", "envr", "flags2",
            "cbRgFcLcb", "ccpText", "ccpFtn", "ccpHdd", "ccpAtn", "ccpEdn", "ccpTxbx",
            "ccpHdrTxbx", "pair", "extra")


def compared(lines):
    return [l for l in lines if l.split("\t", 1)[0] in COMPARED]


def check(shown, poi_lines):
    if shown.status is None:
        return "bad", shown.err
    refused = bool(poi_lines) and poi_lines[0].startswith("refused\t")
    if refused or not poi_lines:
        if shown.status in (0, 1):
            return "skipped", None
        return "bad", f"status {shown.status} on a file POI refuses"
    if shown.status != 0:
        return "bad", f"status {shown.status}: {shown.err}"
    ours = compared(shown.text().splitlines())
    theirs = compared(poi_lines)
    if ours != theirs:
        diff = [f"ours {a!r} POI {b!r}" for a, b in zip(ours, theirs) if a != b][:3]
        if len(ours) != len(theirs):
            diff.append(f"{len(ours)} lines against POI's {len(theirs)}")
        return "bad", "; ".join(diff)
    return "ok", None


# ---- Runs: the chars and paras views against HWPFLister's run lists ----

FAST_SAVED = ("o_kurs.doc", "ob_is.doc", "rasp.doc")


def poi_value(code, operand):
    """An operand as POI's SprmOperation.getOperand reads it; None for variable operands."""
    spra = code >> 13
    b = bytes(operand)
    if spra in (0, 1):
        return int.from_bytes(b[:1], "little", signed=True)
    if spra in (2, 4, 5):
        return int.from_bytes(b[:2], "little", signed=True)
    if spra == 3:
        return int.from_bytes(b[:4], "little", signed=True)
    if spra == 7:
        return int.from_bytes(b[:3], "little")
    return None


def poi_runs(lines, kind):
    """[(start, end, [(code, value)])] of the "original" list of kind CHPX or PAPX."""
    runs, inside = [], False
    for line in lines:
        if line.startswith("== "):
            inside = line.startswith(f"== {kind} (original)")
            continue
        if not inside:
            continue
        if line.startswith(f"{kind} from "):
            words = line.split()
            runs.append((int(words[2]), int(words[4]), []))
        elif line.startswith("\t[SPRM] (0x") and runs:
            code_text, value_text = line.strip()[len("[SPRM] (0x"):].split("): ", 1)
            code = int(code_text, 16)
            value = value_text.strip()
            known = poi_value(code, b"") is not None and value.lstrip("-").isdigit()
            runs[-1][2].append((code, int(value) if known else None))
    return [(a, b, sprms) for a, b, sprms in runs if a != b]


def our_runs(text):
    """The view's lines as [(start, end, [(code, value)])]: a run once per piece it covers, as
    POI lists it."""
    runs = []
    for line in text.splitlines():
        fields = line.split("\t")
        if len(fields) < 7 or fields[0] != "run" or fields[2] == "-":
            continue
        start, end = int(fields[2]), int(fields[3])
        if len(fields) > 7 and fields[7] == "istd=-":
            # A PAPX too short for its istd: POI reads on into the page's other bytes, so only
            # the run's range is compared.
            runs.append((start, end, None))
            continue
        sprms = []
        for word in fields[7].split() if len(fields) > 7 else []:
            if ":" not in word:
                continue
            code_text, operand = word.split(":", 1)
            code = int(code_text, 16)
            sprms.append((code, poi_value(code, bytes.fromhex(operand))))
        runs.append((start, end, sprms))
    return [r for r in runs if r[0] != r[1]]


def same_runs(ours, theirs):
    """Equal run lists; an operand POI could not read is compared by its code only."""
    if len(ours) != len(theirs):
        return False
    for (a0, a1, a), (b0, b1, b) in zip(ours, theirs):
        if (a0, a1) != (b0, b1):
            return False
        if a is None:
            continue
        if len(a) != len(b):
            return False
        for (code_a, value_a), (code_b, value_b) in zip(a, b):
            if code_a != code_b or (value_b is not None and value_a != value_b):
                return False
    return True


RUN_VIEWS = (("chars", "CHPX"), ("paras", "PAPX"))


def check_runs(path, shown, poi_lines):
    """`shown`: {view: Shown} of the file."""
    refused = bool(poi_lines) and poi_lines[0].startswith("refused\t")
    results = []
    for view, kind in RUN_VIEWS:
        p = shown[view]
        if p.status is None:
            return "bad", f"{view}: {p.err}"
        if refused or not poi_lines:
            if p.status not in (0, 1):
                return "bad", f"{view}: status {p.status} on a file POI refuses"
            results.append("skipped")
            continue
        if p.status != 0:
            return "bad", f"{view}: status {p.status}: {p.err}"
        ours = our_runs(p.text())
        theirs = poi_runs(poi_lines, kind)
        # Text no page of the file covers is read as a run with no properties (Bug48075.doc's
        # first 1,024 characters); POI lists only the pages' own runs.
        starts = {b0 for b0, _, _ in theirs}
        ours = [r for r in ours if r[2] != [] or r[0] in starts]
        if not same_runs(ours, theirs):
            if os.path.basename(path) in FAST_SAVED:
                results.append("expected")
                continue
            diff = [f"ours {a} POI {b}" for a, b in zip(ours, theirs) if a != b][:2]
            if len(ours) != len(theirs):
                diff.append(f"{len(ours)} runs against POI's {len(theirs)}")
            return "bad", f"{view}: " + "; ".join(diff)
        results.append("ok")
    if "skipped" in results:
        return "skipped", None
    return ("expected", None) if "expected" in results else ("ok", None)


def main_runs(corpus, poi_classes, command):
    files = list(documents(corpus))
    dumps = poi_dump(poi_classes, "runs", files)
    views = {view: ostx_views(command, view, files, timeout=TIMEOUT) for view, _ in RUN_VIEWS}
    counts = {"ok": 0, "skipped": 0, "bad": 0, "expected": 0}
    for path in files:
        kind, why = check_runs(path, {v: views[v][path] for v, _ in RUN_VIEWS},
                               dumps.get(path, []))
        counts[kind] += 1
        if kind == "bad":
            print(f"{os.path.relpath(path, corpus)}: {why}")
    print(f"{counts['ok']} passed, {counts['bad']} failed, {counts['expected']} expected "
          f"differences (fast-saved), {counts['skipped']} skipped: runs of .doc files against "
          "POI (skipped: refused by POI)")
    return 1 if counts["bad"] or counts["ok"] == 0 else 0


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--runs":
        if len(sys.argv) < 5:
            print(__doc__.strip().splitlines()[-2], file=sys.stderr)
            return 2
        return main_runs(sys.argv[2], sys.argv[3], sys.argv[4:])
    if len(sys.argv) < 4:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    corpus, poi_classes, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    files = list(documents(corpus))
    dumps = poi_dump(poi_classes, "fib", files)
    shown = ostx_views(command, "fib", files, timeout=TIMEOUT)
    counts = {"ok": 0, "skipped": 0, "bad": 0}
    for path in files:
        kind, why = check(shown[path], dumps.get(path, []))
        counts[kind] += 1
        if kind == "bad":
            print(f"{os.path.relpath(path, corpus)}: {why}")
    print(f"{counts['ok']} passed, {counts['bad']} failed, {counts['skipped']} skipped: "
          ".doc files against POI (skipped: refused by POI)")
    return 1 if counts["bad"] or counts["ok"] == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
