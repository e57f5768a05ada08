#!/usr/bin/python3
"""Checks a program's listing of compound files with what `cat` gives for each stream
(`ostx cfb list --sha1 FILE...`) against python3-olefile over every compound file of the
corpus: the same stream paths and sizes, the same bytes (compared by SHA-1), or a failure with
a result code where olefile refuses too. No file may crash or hang the program. The program
reads many files per run (ostx_batches.py); a run that crashes or hangs is run again file by
file, to name the file.

usage: check_cfb_corpus.py [--root-only] CORPUS_DIR COMMAND...
       e.g. check_cfb_corpus.py ../corpus build/tools/ostx/ostx cfb

--root-only compares the root storage's streams only, for a program that does not enter
sub-storages (`ostx sheet cfb`).

COMMAND is the program with the words before `list`. Names are compared in the
program's escaped form: a backslash doubled, control characters and "/" as a backslash,
"x" and two hex digits.
"""
import hashlib
import os
import re
import sys

import olefile

import ostx_batches

SIGNATURE = bytes.fromhex("D0CF11E0A1B11AE1")
# One line naming the file, the reason in words and the result code.
FAILURE = re.compile(rb"^[\w.-]+: .+: .+ \(0x0737[0-9A-F]{4}\)\n\Z")
TIMEOUT = 30
FUZZER_UNIT = re.compile(r"^[0-9a-f]{40}$")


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


def streams_read(run):
    """What the program gave for one file: (refusal, {stream path: (size, count, sha1)},
    {stream path: (times refused, its failure lines)}). `refusal` holds the lines that name
    the file rather than one of its streams; a count of None stands for a stream `cat`
    refuses. A path listed twice reads the same stream both times (`cat` finds the first)."""
    listed, failed = {}, {}
    text = run.out.decode("utf-8")
    for line in text.splitlines():
        fields = line.split("\t")
        name, size = fields[0], int(fields[1])
        if fields[2:] == ["-"]:
            failed.setdefault(name, [0, []])[0] += 1
        result = (int(fields[2]), fields[3]) if len(fields) == 4 else (None, None)
        listed[name] = (size, *result)
    prefix = b"ostx: " + os.fsencode(run.path) + b": "
    refusal = []
    for line in run.errors:
        rest = line[len(prefix):].decode("utf-8", "replace")
        owner = max((n for n in failed if rest.startswith(n + ": ")), key=len, default=None)
        if owner is None:
            refusal.append(line)
        else:
            failed[owner][1].append(line)
    return refusal, listed, failed


def well_formed(lines, times=1):
    """`times` lines, each naming the file, the reason in words and the result code."""
    return len(lines) == times and all(FAILURE.search(line) for line in lines)


def check_file(run, problems):
    """Adds what is wrong with one file to `problems`; returns how many of its streams were
    compared with olefile's."""
    path = run.path
    if run.crash:
        problems.append(f"{path}: list ended with {run.crash}")
        return 0
    expected = olefile_view(path)
    refusal, read, failed = streams_read(run)
    if refusal and not well_formed(refusal):
        problems.append(f"{path}: list ended with status 1: {b''.join(refusal)[-200:]!r}")
        return 0
    if expected is None:
        if not refusal:
            problems.append(f"{path}: olefile refuses the file, ostx lists it")
        return 0
    if refusal:
        problems.append(f"{path}: ostx refuses a file olefile reads: {refusal[0].strip()!r}")
        return 0
    listed = {name: size for name, (size, _, _) in read.items()}
    want = {name: size for name, (size, _) in expected.items()}
    if listed != want:
        missing = sorted(set(want) - set(listed))
        extra = sorted(set(listed) - set(want))
        sizes = sorted(n for n in set(want) & set(listed) if want[n] != listed[n])
        problems.append(f"{path}: listing differs: missing {missing!r} extra {extra!r} "
                        f"sizes {sizes!r}")
        return 0
    for name, (size, digest) in expected.items():
        _, count, sha1 = read[name]
        if name in failed and not well_formed(failed[name][1], failed[name][0]):
            problems.append(f"{path}: cat {name!r} ended with status 1: "
                            f"{b''.join(failed[name][1])[-200:]!r}")
        elif digest is None and count is not None:
            # olefile gives up on the stream (its chain, or the mini stream's, leaves the
            # table olefile keeps); ostx may still reach it whole, but never in part.
            if count != size:
                problems.append(f"{path}: cat {name!r}: {count} bytes of {size}")
        elif digest is not None and count is None:
            problems.append(f"{path}: cat {name!r} failed: {failed[name][1][0].strip()!r}")
        elif digest is not None and sha1 != digest:
            problems.append(f"{path}: cat {name!r}: bytes differ")
    return len(expected)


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
    streams = 0
    runs = ostx_batches.run_files(command + ["list", "--sha1"], sorted(files), TIMEOUT)
    for run in ostx_batches.file_runs(runs):
        streams += check_file(run, problems)
    for p in problems:
        print(p)
    print(f"{len(files)} compound files, {streams} streams read, {len(problems)} problems")
    return 1 if problems or not files else 0


if __name__ == "__main__":
    sys.exit(main())
