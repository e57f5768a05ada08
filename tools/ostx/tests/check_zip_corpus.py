#!/usr/bin/python3
"""Checks a program's listing of ZIP packages with what `cat` gives for each entry
(`ostx zip list --sha1 FILE...`) against Info-ZIP's unzip over every package of the sample
corpus: the same entry names in the same order, and the same bytes for every entry (compared
by SHA-1), or both programs refuse the file (or the entry). ostx must never crash or hang on
any of them. The program reads many packages per run (ostx_batches.py); a run that crashes or
hangs is run again package by package, to name the package.

Two differences are expected and checked for what they are:
- unzip shows the name from an Info-ZIP Unicode Path extra field (0x7075) where there is one;
  ostx lists the name the header holds.
- ostx refuses an entry whose local header disagrees with its central header (method, CRC,
  sizes, name length); unzip trusts the central header and goes on.
- unzip refuses archives whose entries share bytes ("overlapped components"); ostx reads each
  entry, never past its declared size.

usage: check_zip_corpus.py CORPUS_DIR COMMAND...
       e.g. check_zip_corpus.py ../corpus build/tools/ostx/ostx zip

COMMAND is the program with the words before `list`. It lists names in an escaped
form (a backslash doubled, control characters and bytes outside UTF-8 as a backslash, "x" and
two hex digits) and takes them back in that form; they are compared with unzip's unescaped.
"""
import concurrent.futures
import hashlib
import os
import struct
import subprocess
import sys
import zipfile

import ostx_batches

EXTENSIONS = (".docx", ".docm", ".dotx", ".xlsx", ".xlsm", ".xlsb", ".pptx", ".pptm", ".ppsx",
              ".vsdx", ".zip")
TIMEOUT = 20


def run_peer(cmd):
    try:
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
        return p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired:
        return "timeout", b"", b""


def unescape(shown):
    """The raw bytes of a name the program listed, as latin-1 text (as unzip's are read)."""
    out = bytearray()
    i = 0
    while i < len(shown):
        if shown[i:i + 2] == b"\\\\":
            out += b"\\"
            i += 2
        elif shown[i:i + 2] == b"\\x":
            out.append(int(shown[i + 2:i + 4], 16))
            i += 4
        else:
            out.append(shown[i])
            i += 1
    return out.decode("latin-1")


def unzip_pattern(name):
    # unzip takes names as wildcard patterns; escape its wildcard characters.
    return "".join("\\" + ch if ch in "[]*?\\" else ch for ch in name)


def extra_ids(extra):
    ids, at = set(), 0
    while at + 4 <= len(extra):
        tag, size = struct.unpack_from("<HH", extra, at)
        ids.add(tag)
        at += 4 + size
    return ids


def raw_entries(path):
    """(raw name, has a Unicode Path field, local header disagrees) per entry, or None."""
    try:
        with zipfile.ZipFile(path) as z, open(path, "rb") as f:
            out = []
            for info in z.infolist():
                f.seek(info.header_offset)
                h = f.read(30)
                bad = len(h) < 30 or h[:4] != b"PK\x03\x04"
                if not bad:
                    flag, method, _, crc, csize, usize, nlen = struct.unpack_from("<HHIIIIH", h, 6)
                    bad = method != info.compress_type or nlen != len(info.orig_filename.encode(
                        "utf-8" if info.flag_bits & 0x800 else "cp437"))
                    if not flag & 8:
                        bad = bad or (crc, csize, usize) != (info.CRC, info.compress_size,
                                                             info.file_size)
                out.append((info.orig_filename, 0x7075 in extra_ids(info.extra), bad))
            return out
    except Exception:
        return None


def entries_read(run):
    """What the program gave for a package: whether it refused the package, the names it
    listed as it printed them, and for each name its (count, sha1) of what `cat` gives, or
    None where `cat` fails (the failure's line then names the package and the entry)."""
    shown, read = [], {}
    for line in run.out.split(b"\n")[:-1]:
        fields = line.split(b"\t")
        shown.append(fields[0])
        result = (int(fields[1]), fields[2].decode()) if len(fields) == 3 else None
        read.setdefault(fields[0], result)
    prefix = b"ostx: " + os.fsencode(run.path) + b": "
    failed = [prefix + name + b": " for name, result in read.items() if result is None]
    refused = any(not any(line.startswith(f) for f in failed) for line in run.errors)
    return refused, shown, read


def sha1(data):
    return hashlib.sha1(data).hexdigest()


def check(run):
    """Returns the problems with one file (none when all agree) and how many of its entries
    were compared."""
    path = run.path
    problems = []
    urc, ulist, _ = run_peer(["unzip", "-Z1", path])
    if run.crash:
        return ["%s: ostx zip list ended with %s" % (path, run.crash)], 0
    refused, shown, read = entries_read(run)
    orc = 1 if refused else 0
    unames = ulist.decode("latin-1").splitlines() if urc in (0, 1) else None
    if unames == ["Empty zipfile."]:
        unames = []
    onames = [unescape(n) for n in shown] if orc == 0 else None
    escaped = dict(zip(onames, shown)) if orc == 0 else {}  # bytes, as the program wrote them
    if onames is None:
        if unames:
            problems.append("%s: ostx refuses, unzip lists %d entries" % (path, len(unames)))
        return problems, 0
    if unames is None:
        problems.append("%s: unzip refuses, ostx lists %d entries" % (path, len(onames)))
        return problems, 0
    raw = raw_entries(path)
    if onames != unames:
        # Only entries with a Unicode Path field may show differently.
        if raw is None or len(raw) != len(onames) or any(
                o != u and not r[1] for o, u, r in zip(onames, unames, raw)):
            problems.append("%s: entry lists differ" % path)
            return problems, 0
    disagreeing = {r[0] for r in raw or [] if r[2]}
    if not onames:
        return problems, 0
    # Names that occur twice cannot be told apart by name: compare the first only.
    unique = [n for i, n in enumerate(onames) if n not in onames[:i]]
    if len(unique) == len(onames):
        # Fast path: the whole archive in one call of unzip, cut where ostx's entries end.
        urc, udata, _ = run_peer(["unzip", "-p", path])
        results = [read[escaped[n]] for n in onames]
        if urc in (0, 1) and None not in results and sum(c for c, _ in results) == len(udata):
            at, same = 0, True
            for count, digest in results:
                same = same and sha1(udata[at:at + count]) == digest
                at += count
            if same:
                return problems, len(onames)
    compared = 0
    for name, uname in zip(onames, unames):
        if name not in unique or name != uname or unames.count(name) > 1:
            continue
        compared += 1
        urc, udata, uerr = run_peer(["unzip", "-p", path, unzip_pattern(name)])
        result = read[escaped[name]]
        uok = urc in (0, 1)
        if uok and result is None and name in disagreeing:
            continue  # refused on purpose: the local header does not match
        elif not uok and result is not None and b"overlapped components" in uerr:
            continue  # unzip's guard against entries that share data; ours bounds each entry
        elif uok != (result is not None):
            problems.append("%s: %s: unzip %s, ostx %s" % (path, name, urc,
                                                          1 if result is None else 0))
        elif uok and sha1(udata) != result[1]:
            problems.append("%s: %s: contents differ" % (path, name))
    return problems, compared


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    corpus, command = sys.argv[1], sys.argv[2:]
    if subprocess.run(["sh", "-c", "command -v unzip"], stdout=subprocess.DEVNULL).returncode:
        print("unzip is not installed", file=sys.stderr)
        return 1
    files = []
    for root, _, names in os.walk(corpus):
        files += [os.path.join(root, n) for n in names if n.lower().endswith(EXTENSIONS)]
    files.sort()
    if not files:
        print("no packages under %s" % corpus, file=sys.stderr)
        return 1
    problems, compared = [], 0
    runs = ostx_batches.run_files(command + ["list", "--sha1"], files, TIMEOUT)
    with concurrent.futures.ThreadPoolExecutor(max_workers=ostx_batches.workers() * 2) as pool:
        for found, entries in pool.map(check, ostx_batches.file_runs(runs)):
            problems += found
            compared += entries
    for p in problems:
        print(p)
    print("%d packages checked, %d entries compared, %d problems" % (len(files), compared,
                                                                    len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
