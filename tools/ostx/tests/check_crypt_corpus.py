#!/usr/bin/python3
"""Encrypts every ZIP package of the sample corpus with a program's `encrypt` and decrypts the
result again with its `decrypt`: every package that `encrypt` accepts must come back byte for
byte, and a refusal must be a clean one (exit status 1 with a message), never a crash or hang.
Each run of the program takes many IN OUT pairs; a run that crashes, hangs or reports what
cannot be told apart by pair is run again one pair per process, to name the package.

usage: check_crypt_corpus.py CORPUS_DIR COMMAND...
       e.g. check_crypt_corpus.py ../corpus build/tools/ostx/ostx

COMMAND is the program with the words before `encrypt` / `decrypt`.
"""
import concurrent.futures
import os
import subprocess
import sys
import tempfile

import ostx_batches

# Seconds a run on one pair may take (a run on several, twice as long).
TIMEOUT = 30
PASSWORD = "corpus-Päss-1"


def run(cmd):
    try:
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
        return p.returncode, p.stderr.decode(errors="replace")
    except subprocess.TimeoutExpired:
        return "timeout", ""


def run_pairs(command, verb, pairs):
    """(exit status, standard error) for each (IN, OUT) of `pairs`, as a run of the program on
    that pair alone gives them: one run for all, unless it ends badly or reports a line that
    names neither file of a pair, when each pair has a run of its own."""
    argv = command + [verb] + [f for pair in pairs for f in pair] + ["--password", PASSWORD]
    if len(pairs) == 1:
        return [run(argv)]
    try:
        p = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=TIMEOUT * 2)
        status, lines = p.returncode, p.stderr.decode(errors="replace").splitlines(True)
    except subprocess.TimeoutExpired:
        status, lines = "timeout", []
    errors = [[] for _ in pairs]
    for line in lines:
        owners = [i for i, pair in enumerate(pairs)
                  if any(line.startswith(f"ostx: {f}: ") for f in pair)]
        if len(owners) != 1:
            status = "unclear"
            break
        errors[owners[0]].append(line)
    if status not in (0, 1) or (status == 1) != any(errors):
        return [r for pair in pairs for r in run_pairs(command, verb, [pair])]
    return [(1 if e else 0, "".join(e)) for e in errors]


def packages(corpus):
    for root, _, files in os.walk(corpus):
        for name in sorted(files):
            path = os.path.join(root, name)
            try:
                with open(path, "rb") as f:
                    if f.read(4) == b"PK\x03\x04":
                        yield path
            except OSError:
                continue


def check(command, paths, work):
    """("ok" / "refused" / "bad", why) for each package of `paths`."""
    base = [os.path.join(work, str(abs(hash(path)))) for path in paths]
    results = [None] * len(paths)
    encrypted = []
    pairs = [(path, b + ".enc") for path, b in zip(paths, base)]
    for i, (status, err) in enumerate(run_pairs(command, "encrypt", pairs)):
        if status == 1 and err.startswith("ostx: ") and not os.path.exists(base[i] + ".enc"):
            results[i] = ("refused", None)
        elif status != 0:
            results[i] = ("bad", f"encrypt: status {status}: {err.strip()}")
        else:
            encrypted.append(i)
    pairs = [(base[i] + ".enc", base[i] + ".dec") for i in encrypted]
    for i, (status, err) in zip(encrypted, run_pairs(command, "decrypt", pairs) if pairs else []):
        os.remove(base[i] + ".enc")
        if status != 0:
            results[i] = ("bad", f"decrypt: status {status}: {err.strip()}")
            continue
        with open(paths[i], "rb") as a, open(base[i] + ".dec", "rb") as b:
            same = a.read() == b.read()
        os.remove(base[i] + ".dec")
        results[i] = ("ok", None) if same else ("bad", "decrypted bytes differ")
    return results


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip().splitlines()[-3], file=sys.stderr)
        return 2
    corpus, command = sys.argv[1], sys.argv[2:]
    counts = {"ok": 0, "refused": 0, "bad": 0}
    paths = list(packages(corpus))
    # Outputs are synced to disk before they are renamed into place: runs wait on the disk as
    # much as they compute, so four run at a time per processor.
    runs = ostx_batches.workers() * 4
    size = max(1, min(20, -(-len(paths) // (runs * 2))))
    batches = [paths[i:i + size] for i in range(0, len(paths), size)]
    with tempfile.TemporaryDirectory() as work:
        with concurrent.futures.ThreadPoolExecutor(max_workers=runs) as pool:
            for batch, results in zip(batches, pool.map(lambda b: check(command, b, work),
                                                        batches)):
                for path, (kind, why) in zip(batch, results):
                    counts[kind] += 1
                    if kind == "bad":
                        print(f"{os.path.relpath(path, corpus)}: {why}")
    print(f"{counts['ok']} passed, {counts['bad']} failed, {counts['refused']} skipped: "
          "round trips of corpus packages (skipped: refused by encrypt)")
    return 1 if counts["bad"] or counts["ok"] == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
