#!/usr/bin/python3
"""Compares a program's text and pieces views of binary Word documents (`ostx wpstore text FILE`,
`ostx wpstore text FILE --story NAME`, `ostx wpstore pieces FILE`, each run with --batch over
many files) with what Apache POI reads (PoiDump's text and pieces modes) over every .doc file
of the sample corpus.

For each file POI reads: the text equals POI's document text once POI's LF is read as CR, NUL as
'_' and U+F0xx as U+00xx (the program delivers NUL and symbol characters that way); each story
that has characters is as long as its FIB count; the pieces agree line for line. A file POI
refuses must be refused or read by the program cleanly: exit status 0 or 1, never a crash or
hang.

usage: check_wpstore_text.py CORPUS_DIR POI_CLASSES COMMAND...
       e.g. check_wpstore_text.py ../corpus build/test/java build/test/.../ostx wpstore
"""
import os
import sys

from wpstore_peer import documents, ostx_views, poi_dumps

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


def decoded(data):
    return data.decode("utf-8", errors="surrogatepass")


def check(shown, poi_text, poi_pieces):
    """The text and pieces of one file: (result, why), result None when its stories are still to
    be checked. `shown`: {view: Shown} of the file."""
    p, q = shown["text"], shown["pieces"]
    refused = not poi_text or poi_text[0].startswith("refused\t")
    if p.status is None or q.status is None:
        return "bad", (p.err if p.status is None else q.err)
    if refused:
        if p.status in (0, 1) and q.status in (0, 1):
            return "skipped", None
        return "bad", f"status {p.status}/{q.status} on a file POI refuses"
    if p.status != 0 or q.status != 0:
        return "bad", f"status {p.status}/{q.status}: " + (p.err or q.err)
    theirs = bytes.fromhex(poi_text[0][5:]).decode("utf-16-be", errors="surrogatepass")
    ours = decoded(p.out)
    if normalised(ours) != normalised(theirs):
        a, b = normalised(ours), normalised(theirs)
        at = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
        return "bad", f"text differs at {at}: ours {a[at:at + 20]!r} POI {b[at:at + 20]!r} " \
            f"({len(a)} against {len(b)} characters)"
    # A fast-saved piece's formatting (its prm) is merged into the pages when the engine opens
    # the document, so the engine reads prm 0 where the file has one; every other field agrees.
    # A piece whose bytes the file shares with an earlier piece gets bytes of its own (so that
    # formatting one does not format the other): its position and width differ, its CPs agree.
    ours_pieces = q.out.decode().splitlines()
    theirs_pieces = [l for l in poi_pieces if l.startswith("piece\t")]
    shared = set()
    spans = []
    for i, line in enumerate(theirs_pieces):
        f = line.split("\t")
        start, end, fc, width = int(f[1]), int(f[2]), int(f[3]), int(f[4]) // 8
        span = (fc, fc + (end - start) * width)
        if any(span[0] < e and s < span[1] for s, e in spans):
            shared.add(i)
        spans.append(span)

    def same(i, a, b):
        if a == b:
            return True
        if i in shared:
            return a.split("\t")[1:3] == b.split("\t")[1:3] and a.endswith("\t0")
        return a.rsplit("\t", 1)[0] == b.rsplit("\t", 1)[0] and a.endswith("\t0")

    if len(ours_pieces) != len(theirs_pieces) or not all(
            same(i, a, b) for i, (a, b) in enumerate(zip(ours_pieces, theirs_pieces))):
        return "bad", "pieces differ"
    return None, None


def story_counts(fib):
    """{story: FIB count} of the stories that have characters."""
    counts = dict(l.split("\t")[:2] for l in fib.out.decode().splitlines() if "\t" in l)
    wanted = {}
    for field, story in STORIES:
        want = int(counts.get(field, "0"))
        if want != 0:
            wanted[story] = want
    return wanted


def check_stories(wanted, shown):
    """Each story as long as its FIB count; `shown`: {story: Shown} of the file."""
    for field, story in STORIES:
        if story not in wanted:
            continue
        s = shown[story]
        if s.status is None:
            return "bad", f"story {story}: {s.err}"
        got = len(decoded(s.out).encode("utf-16-le", errors="surrogatepass")) // 2
        if s.status != 0 or got != wanted[story]:
            return "bad", f"story {story}: {got} characters, status {s.status}, " \
                f"FIB {wanted[story]}"
    return "ok", None


def main():
    if len(sys.argv) < 4:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    corpus, poi_classes, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    files = list(documents(corpus))
    dumps = poi_dumps(poi_classes, ("text", "pieces"), files)
    texts, pieces = dumps["text"], dumps["pieces"]
    views = {v: ostx_views(command, v, files, timeout=TIMEOUT) for v in ("text", "pieces")}
    results = {}
    for path in files:
        results[path] = check({v: views[v][path] for v in views}, texts.get(path, []),
                              pieces.get(path, []))
    # The stories of the files whose text and pieces agree, each story's files in one batch.
    todo = [f for f in files if results[f][0] is None]
    fibs = ostx_views(command, "fib", todo, timeout=TIMEOUT)
    wanted = {f: story_counts(fibs[f]) for f in todo}
    stories = {}
    for _, story in STORIES:
        some = [f for f in todo if story in wanted[f]]
        if some:
            stories[story] = ostx_views(command, "text", some, ("--story", story),
                                        timeout=TIMEOUT)
    for path in todo:
        results[path] = check_stories(
            wanted[path], {s: stories[s][path] for s in wanted[path]})
    counts = {"ok": 0, "skipped": 0, "bad": 0}
    for path in files:
        kind, why = results[path]
        counts[kind] += 1
        if kind == "bad":
            print(f"{os.path.relpath(path, corpus)}: {why}")
    print(f"{counts['ok']} passed, {counts['bad']} failed, {counts['skipped']} skipped: "
          ".doc text and pieces against POI (skipped: refused by POI)")
    return 1 if counts["bad"] or counts["ok"] == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
