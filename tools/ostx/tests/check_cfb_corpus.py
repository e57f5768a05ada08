#!/usr/bin/python3
"""Checks a program's `list` and `cat` of compound files (`ostx cfb list`, `ostx cfb cat`)
against python3-olefile over every compound file of the corpus: the same stream paths and
sizes, the same bytes (compared by hash), or a failure with a result code where olefile
refuses too. No file may crash or hang the program.

usage: check_cfb_corpus.py [--root-only] CORPUS_DIR COMMAND...
       e.g. check_cfb_corpus.py ../corpus build/tools/ostx/ostx cfb

--root-only compares the root storage's streams only, for a program that does not enter
sub-storages (`ostx sheet cfb`).

COMMAND is the program with the words before `list` / `cat`. Names are compared in the
program's escaped form: a backslash doubled, control characters and "/" as a backslash,
"x" and two hex digits.
"""
import hashlib
import os
import re
import subprocess
import sys

import olefile

SIGNATURE = bytes.fromhex("D0CF11E0A1B11AE1")
# One line naming the file, the reason in words and the result code.
FAILURE = re.compile(rb"^[\w.-]+: .+: .+ \(0x0737[0-9A-F]{4}\)\n\Z")
TIMEOUT = 30
FUZZER_UNIT = re.compile(r"^[0-9a-f]{40}$")


def run(command, *args):
    """(exit status, stdout, stderr); a crash or a hang is a failure of the check."""
    try:
        p = subprocess.run([*command, *args], capture_output=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return None, b"", b"timed out"
    return p.returncode, p.stdout, p.stderr


def escape(name):
    """A stream or storage name as the program prints it."""
    out = []
    for ch in name:
        if ch == "\\":
            out.append("\\\\")
        elif ord(ch) < 0x20 or ord(ch) == 0x7F or ch == "/":
            out.append("\\x%02X" % ord(ch))
        else:
            out.append(ch)
    return "".join(out)


def our_name(ole, parts):
    """The path as ostx names it. A damaged name (an odd length, or a terminator inside the
    length) reads as the UTF-16 units before the terminator, where olefile decodes every byte
    that the length covers."""
    names = []
    for i in range(len(parts)):
        entry = ole.direntries[ole._find(parts[: i + 1])]
        length = min(entry.namelength, 64)
        units = entry.name_raw[: max(length // 2 - 1, 0) * 2]
        names.append(escape(units.decode("utf-16-le", "replace").split("\x00")[0]))
    return "/".join(names)


ROOT_ONLY = False


def chain_repeats(ole, start, size, small):
    """Whether the sector chain of a stream of `size` bytes comes back on itself before its
    end. olefile follows such a chain and hands out the same sectors again as later data (it
    notes the defect, then carries on); ostx refuses the stream."""
    if small:
        ole.loadminifat()
        table, sector_size = ole.minifat, ole.mini_sector_size
    else:
        table, sector_size = ole.fat, ole.sector_size
    seen = set()
    sect = start
    for _ in range((size + sector_size - 1) // sector_size):
        if sect in seen:
            return True
        seen.add(sect)
        if sect >= len(table):
            return False
        sect = table[sect]
    return False


def damaged_chain(ole, parts):
    entry = ole.direntries[ole._find(parts)]
    small = entry.size < ole.minisectorcutoff
    if small and chain_repeats(ole, ole.root.isectStart, ole.root.size, False):
        return True
    return chain_repeats(ole, entry.isectStart, entry.size, small)


def olefile_view(path):
    """{stream path: (size, sha1 or None when olefile cannot read it)}, or None."""
    try:
        ole = olefile.OleFileIO(path)
    except Exception:
        return None
    try:
        view = {}
        for parts in ole.listdir(streams=True, storages=False):
            if ROOT_ONLY and len(parts) != 1:
                continue
            size = ole.get_size(parts)
            try:
                data = ole.openstream(parts).read()
                # olefile hands out what it finds of a stream whose chain or file ends
                # before its declared size; that is a damaged stream, which ostx refuses.
                digest = hashlib.sha1(data).hexdigest() if len(data) == size else None
                if digest is not None and damaged_chain(ole, parts):
                    digest = None
            except Exception:
                digest = None
            view[our_name(ole, parts)] = (size, digest)
        return view
    except Exception:
        return None
    finally:
        ole.close()


def check_file(command, path, problems):
    expected = olefile_view(path)
    status, out, err = run(command, "list", path)
    if status not in (0, 1) or (status == 1 and not FAILURE.search(err)):
        problems.append(f"{path}: list ended with status {status}: {err[-200:]!r}")
        return
    if expected is None:
        if status == 0:
            problems.append(f"{path}: olefile refuses the file, ostx lists it")
        return
    if status != 0:
        problems.append(f"{path}: ostx refuses a file olefile reads: {err.strip()!r}")
        return
    listed = {}
    for line in out.decode("utf-8").splitlines():
        name, _, size = line.rpartition("\t")
        listed[name] = int(size)
    want = {name: size for name, (size, _) in expected.items()}
    if listed != want:
        missing = sorted(set(want) - set(listed))
        extra = sorted(set(listed) - set(want))
        sizes = sorted(n for n in set(want) & set(listed) if want[n] != listed[n])
        problems.append(f"{path}: listing differs: missing {missing!r} extra {extra!r} "
                        f"sizes {sizes!r}")
        return
    for name, (size, digest) in expected.items():
        status, out, err = run(command, "cat", path, name)
        if status not in (0, 1) or (status == 1 and not FAILURE.search(err)):
            problems.append(f"{path}: cat {name!r} ended with status {status}: {err[-200:]!r}")
        elif digest is None and status == 0:
            # olefile gives up on the stream (its chain, or the mini stream's, leaves the
            # table olefile keeps); ostx may still reach it whole, but never in part.
            if len(out) != size:
                problems.append(f"{path}: cat {name!r}: {len(out)} bytes of {size}")
        elif digest is not None and status != 0:
            problems.append(f"{path}: cat {name!r} failed: {err.strip()!r}")
        elif digest is not None and hashlib.sha1(out).hexdigest() != digest:
            problems.append(f"{path}: cat {name!r}: bytes differ")


def main():
    global ROOT_ONLY
    args = sys.argv[1:]
    if args and args[0] == "--root-only":
        ROOT_ONLY = True
        args = args[1:]
    if len(args) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    corpus, command = args[0], args[1:]
    files = []
    for root, _, names in os.walk(corpus):
        for name in sorted(names):
            # Inputs that a fuzzer run saved into the corpus are not documents.
            if FUZZER_UNIT.match(name):
                continue
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                if f.read(8) == SIGNATURE:
                    files.append(path)
    problems = []
    for path in sorted(files):
        check_file(command, path, problems)
    for p in problems:
        print(p)
    print(f"{len(files)} compound files, {len(problems)} problems")
    return 1 if problems or not files else 0


if __name__ == "__main__":
    sys.exit(main())
