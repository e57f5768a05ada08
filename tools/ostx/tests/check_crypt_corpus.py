#!/usr/bin/python3
"""Encrypts every ZIP package of the sample corpus with a program's `encrypt` and decrypts the
result again with its `decrypt`: every package that `encrypt` accepts must come back byte for
byte, and a refusal must be a clean one (exit status 1 with a message), never a crash or hang.

usage: check_crypt_corpus.py CORPUS_DIR COMMAND...
       e.g. check_crypt_corpus.py ../corpus build/tools/ostx/ostx

COMMAND is the program with the words before `encrypt` / `decrypt`.
"""
import concurrent.futures
import os
import subprocess
import sys
import tempfile

TIMEOUT = 60
PASSWORD = "corpus-Päss-1"


def run(cmd):
    try:
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
        return p.returncode, p.stderr.decode(errors="replace")
    except subprocess.TimeoutExpired:
        return "timeout", ""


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


def check(command, path, work):
    base = os.path.join(work, str(abs(hash(path))))
    enc, dec = base + ".enc", base + ".dec"
    status, err = run(command + ["encrypt", path, enc, "--password", PASSWORD])
    if status == 1 and err.startswith("ostx: ") and not os.path.exists(enc):
        return "refused", None
    if status != 0:
        return "bad", f"encrypt: status {status}: {err.strip()}"
    status, err = run(command + ["decrypt", enc, dec, "--password", PASSWORD])
    os.remove(enc)
    if status != 0:
        return "bad", f"decrypt: status {status}: {err.strip()}"
    with open(path, "rb") as a, open(dec, "rb") as b:
        same = a.read() == b.read()
    os.remove(dec)
    return ("ok", None) if same else ("bad", "decrypted bytes differ")


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip().splitlines()[-3], file=sys.stderr)
        return 2
    corpus, command = sys.argv[1], sys.argv[2:]
    counts = {"ok": 0, "refused": 0, "bad": 0}
    with tempfile.TemporaryDirectory() as work:
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            results = pool.map(lambda p: (p, check(command, p, work)), list(packages(corpus)))
            for path, (kind, why) in results:
                counts[kind] += 1
                if kind == "bad":
                    print(f"{os.path.relpath(path, corpus)}: {why}")
    print(f"{counts['ok']} passed, {counts['bad']} failed, {counts['refused']} skipped: "
          "round trips of corpus packages (skipped: refused by encrypt)")
    return 1 if counts["bad"] or counts["ok"] == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
