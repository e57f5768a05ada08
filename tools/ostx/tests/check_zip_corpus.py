#!/usr/bin/python3
"""Checks a program's `list` and `cat` of ZIP packages (`ostx zip list`, `ostx zip cat`) against Info-ZIP's unzip over every package of the
sample corpus: the same entry names in the same order, and the same bytes for every entry, or
both programs refuse the file (or the entry). ostx must never crash or hang on any of them.

Two differences are expected and checked for what they are:
- unzip shows the name from an Info-ZIP Unicode Path extra field (0x7075) where there is one;
  ostx lists the name the header holds.
- ostx refuses an entry whose local header disagrees with its central header (method, CRC,
  sizes, name length); unzip trusts the central header and goes on.
- unzip refuses archives whose entries share bytes ("overlapped components"); ostx reads each
  entry, never past its declared size.

usage: check_zip_corpus.py CORPUS_DIR COMMAND...
       e.g. check_zip_corpus.py ../corpus build/tools/ostx/ostx zip

COMMAND is the program with the words before `list` / `cat`. It lists names in an escaped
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

EXTENSIONS = (".docx", ".docm", ".dotx", ".xlsx", ".xlsm", ".xlsb", ".pptx", ".pptm", ".ppsx",
              ".vsdx", ".zip")
TIMEOUT = 20


def run(cmd):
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


def sane(rc):
    """ostx ends with 0 or 1; anything else is a crash, a hang or a usage error."""
    return rc in (0, 1)


def check(command, path):
    """Returns a list of problems with one file (empty when all agree)."""
    problems = []
    urc, ulist, _ = run(["unzip", "-Z1", path])
    orc, olist, _ = run(command + ["list", path])
    if not sane(orc):
        return ["%s: ostx zip list ended with %s" % (path, orc)]
    unames = ulist.decode("latin-1").splitlines() if urc in (0, 1) else None
    if unames == ["Empty zipfile."]:
        unames = []
    shown = olist.split(b"\n")[:-1] if orc == 0 else None
    onames = [unescape(n) for n in shown] if orc == 0 else None
    escaped = dict(zip(onames, shown)) if orc == 0 else {}  # bytes, as the program wrote them
    if onames is None:
        if unames:
            problems.append("%s: ostx refuses, unzip lists %d entries" % (path, len(unames)))
        return problems
    if unames is None:
        problems.append("%s: unzip refuses, ostx lists %d entries" % (path, len(onames)))
        return problems
    raw = raw_entries(path)
    if onames != unames:
        # Only entries with a Unicode Path field may show differently.
        if raw is None or len(raw) != len(onames) or any(
                o != u and not r[1] for o, u, r in zip(onames, unames, raw)):
            problems.append("%s: entry lists differ" % path)
            return problems
    disagreeing = {r[0] for r in raw or [] if r[2]}
    if not onames:
        return problems
    # Names that occur twice cannot be told apart by name: compare the first only.
    unique = [n for i, n in enumerate(onames) if n not in onames[:i]]
    if len(unique) == len(onames):
        # Fast path: the whole archive in one call of each.
        urc, udata, _ = run(["unzip", "-p", path])
        orc, odata, _ = run(command + ["cat", path] + [escaped[n] for n in onames])
        if not sane(orc):
            return ["%s: ostx zip cat ended with %s" % (path, orc)]
        if urc in (0, 1) and orc == 0 and udata == odata:
            return problems
    for name, uname in zip(onames, unames):
        if name not in unique or name != uname or unames.count(name) > 1:
            continue
        urc, udata, uerr = run(["unzip", "-p", path, unzip_pattern(name)])
        orc, odata, _ = run(command + ["cat", path, escaped[name]])
        uok = urc in (0, 1)
        if not sane(orc):
            problems.append("%s: %s: ostx zip cat ended with %s" % (path, name, orc))
        elif uok and orc != 0 and name in disagreeing:
            continue  # refused on purpose: the local header does not match
        elif not uok and orc == 0 and b"overlapped components" in uerr:
            continue  # unzip's guard against entries that share data; ours bounds each entry
        elif uok != (orc == 0):
            problems.append("%s: %s: unzip %s, ostx %s" % (path, name, urc, orc))
        elif uok and hashlib.sha256(udata).digest() != hashlib.sha256(odata).digest():
            problems.append("%s: %s: contents differ" % (path, name))
    return problems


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
    problems = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=(os.cpu_count() or 2) * 2) as pool:
        for result in pool.map(lambda f: check(command, f), files):
            problems += result
    for p in problems:
        print(p)
    print("%d packages checked, %d problems" % (len(files), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
