#!/usr/bin/python3
"""Checks what the Open XML word-processing model unpacks (`ostx docx parts FILE --scratch DIR`)
against python3-docx and Python's zipfile over every .docx and .docm package of the sample
corpus:

- every package python3-docx opens is opened; the parts named are those python3-docx resolves
  from the document part's relationships (`Document(f).part`, and `reltype` and
  `target_part.partname` of its `rels`), and the relationships listed for the main part are
  python3-docx's (id, and the part name or the external target);
- each working file's content (size and CRC-32) equals the entry as zipfile reads it, the part
  files on disk byte for byte, and every file in the scratch folder has mode 0600;
- the packages python3-docx refuses get the result the model gives them by its own rules (the
  table EXPECTED_REFUSED below, and the macro-enabled and damaged-theme packages it opens);
- an encrypted package opened with its password unpacks as its decrypted counterpart does;
- nothing crashes or hangs.

usage: check_docx_corpus.py [--shard K/N] CORPUS_DIR COMMAND...
       (--shard: the K-th of N shares of the packages; the encrypted case goes with the first)
       e.g. check_docx_corpus.py ../shared/corpus build/tools/ostx/ostx docx
"""
import concurrent.futures
import os
import shutil
import stat
import subprocess
import sys
import threading
import tempfile
import zipfile
import zlib

import docx

from ostx_batches import files_ending, shard_or_usage

# python3-docx parses every package with one lxml parser shared by the whole process, and an
# lxml parser must not be used by two threads at once: the peer opens one package at a time
# (the programs under test still run side by side).
PEER_LOCK = threading.Lock()

TIMEOUT = 30
RELS_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
KINDS = ["main", "footnotes", "endnotes", "comments", "styles", "fonts", "numbering", "theme",
         "settings"]
TYPE_OF_KIND = {"footnotes": "footnotes", "endnotes": "endnotes", "comments": "comments",
                "styles": "styles", "fonts": "fontTable", "numbering": "numbering",
                "theme": "theme", "settings": "settings"}
# Working files of the parts, and the kind whose part (or relationships part) they hold.
FILE_KIND = {"XMLMainDocPart.zip": ("main", False), "XMLMainDocRelPart.xml": ("main", True),
             "XMLFootnotesDocPart.xml": ("footnotes", False),
             "XMLFootnotesRelPart.xml": ("footnotes", True),
             "XMLEndnotesDocPart.xml": ("endnotes", False),
             "XMLEndnotesRelPart.xml": ("endnotes", True),
             "XMLCommentsDocPart.xml": ("comments", False),
             "XMLCommentsRelPart.xml": ("comments", True),
             "XMLStylesPart.xml": ("styles", False), "XMLFontsPart.xml": ("fonts", False),
             "XMLNumbersPart.xml": ("numbering", False)}

# Packages python3-docx cannot open that the model opens: macro-enabled documents, a template
# package, and one whose theme entry fails its CRC (the theme is not unpacked).
EXPECTED_OPENED = {
    "45690.docm", "60158.docm", "SimpleMacro.docm", "stress014.docx",
    "clusterfuzz-testcase-minimized-POIXWPFFuzzer-6733884933668864.docx",
}
NOT_WORD = "0x07370301"
CORRUPT = "0x07370334"
# The rest, with the codes the model may give: a theme package is no document; agile
# encryption is not supported; a standard-encrypted package needs its password; damaged
# packages are not packages, corrupt ones, or fail in the ZIP reader.
DAMAGED = {NOT_WORD, CORRUPT, "0x07373202", "0x07373204", "0x07373206"}
EXPECTED_REFUSED = {
    "stress025.docx": {NOT_WORD},
    "ecma376standard_password.docx": {"0x07370302"},
    "example_password.docx": {"0x07370331"},
    "protected_agile.docx": {"0x07370331"},
    "bug53475-password-is-pass.docx": {"0x07370331"},
    "clusterfuzz-testcase-minimized-POIFuzzer-6709287337197568.docx": DAMAGED,
    "clusterfuzz-testcase-minimized-POIXWPFFuzzer-4791943399604224.docx": DAMAGED,
    "clusterfuzz-testcase-minimized-POIXWPFFuzzer-4959857092198400.docx": DAMAGED,
    "clusterfuzz-testcase-minimized-POIXWPFFuzzer-5166796835258368.docx": DAMAGED,
    "clusterfuzz-testcase-minimized-POIXWPFFuzzer-5313273089884160.docx": DAMAGED,
    "clusterfuzz-testcase-minimized-POIXWPFFuzzer-6120975439364096.docx": DAMAGED,
    "clusterfuzz-testcase-minimized-POIXWPFFuzzer-6442791109263360.docx": DAMAGED,
    "cpansearch.perl.org_src_tobyink_acme-rundoc-0.001_word-lib_hello_world.docm": DAMAGED,
    "truncated62886.docx": DAMAGED,
}


def run_parts(command, path, scratch, password=None):
    cmd = command + ["parts", path, "--scratch", scratch]
    if password is not None:
        cmd += ["--password", password]
    try:
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return "timeout", "", ""
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def parse(text):
    parts, files, rels = {}, {}, []
    for line in text.splitlines():
        f = line.split("\t")
        if f[0] == "part":
            parts[f[1]] = None if f[2] == "-" else f[2]
        elif f[0] == "file":
            files[f[1]] = (int(f[2]), int(f[3], 16))
        elif f[0] == "rel":
            rels.append((f[1], f[2], f[3], f[4]))
    return parts, files, rels


def peer_view(path):
    """python3-docx's main part, its supporting parts (kind -> set of names) and relationships."""
    with PEER_LOCK:
        part = docx.Document(path).part
    kinds = {"main": {part.partname.lstrip("/")}}
    rels = {}
    for rid, rel in part.rels.items():
        if rel.is_external:
            rels[rid] = rel.target_ref
            continue
        name = rel.target_part.partname.lstrip("/")
        rels[rid] = name
        if rel.reltype.startswith(RELS_NS):
            last = rel.reltype[len(RELS_NS):]
            for kind, t in TYPE_OF_KIND.items():
                if last == t:
                    kinds.setdefault(kind, set()).add(name)
    return kinds, rels


def check_opened(path, out, scratch, problems, name):
    parts, files, rels = parse(out)
    if not parts.get("main"):
        problems.append(f"{name}: no main part listed")
        return parts
    with zipfile.ZipFile(path) as z:
        for file, (size, crc) in files.items():
            kind, is_rels = FILE_KIND[file]
            part = parts.get(kind)
            if is_rels:
                folder, _, base = part.rpartition("/")
                part = (folder + "/" if folder else "") + "_rels/" + base + ".rels"
            data = z.read(part)
            if (len(data), zlib.crc32(data)) != (size, crc):
                problems.append(f"{name}: {file} is not the entry {part}")
            if file != "XMLMainDocPart.zip":
                on_disk = [f for f in os.listdir(scratch) if f.endswith(file)]
                if len(on_disk) != 1:
                    problems.append(f"{name}: {file} not found once in the scratch folder")
                else:
                    with open(os.path.join(scratch, on_disk[0]), "rb") as f:
                        if f.read() != data:
                            problems.append(f"{name}: {file} on disk differs from {part}")
    for entry in os.listdir(scratch):
        if entry.startswith("."):
            continue
        mode = stat.S_IMODE(os.stat(os.path.join(scratch, entry)).st_mode)
        if mode != 0o600:
            problems.append(f"{name}: {entry} has mode {mode:o}")
    return parts, rels


def check_one(command, path, work):
    name = os.path.basename(path)
    scratch = tempfile.mkdtemp(dir=work)
    os.rmdir(scratch)  # the program makes it
    rc, out, err = run_parts(command, path, scratch)
    problems = []
    try:
        peer = None
        try:
            peer = peer_view(path)
        except Exception:  # noqa: BLE001 - any refusal of the peer counts as a refusal
            pass
        code = err.strip().rsplit("(", 1)[-1].rstrip(")") if rc == 1 else None
        if rc not in (0, 1):
            problems.append(f"{name}: exit {rc}: {err.strip()}")
        elif peer is not None or name in EXPECTED_OPENED:
            if rc != 0:
                problems.append(f"{name}: refused ({err.strip()}) though it is a document")
            else:
                parts, rels = check_opened(path, out, scratch, problems, name)
                if peer is not None:
                    kinds, peer_rels = peer
                    for kind in KINDS:
                        want = kinds.get(kind, set())
                        got = parts.get(kind)
                        if (got is None and want) or (got is not None and got not in want):
                            problems.append(f"{name}: {kind} is {got}, python3-docx {want}")
                    main_rels = {r[1]: r[3] for r in rels if r[0] == "XMLMainDocRelPart.xml"}
                    if main_rels != peer_rels:
                        problems.append(f"{name}: relationships {main_rels} != {peer_rels}")
        elif name in EXPECTED_REFUSED:
            if rc != 1 or code not in EXPECTED_REFUSED[name]:
                problems.append(f"{name}: exit {rc} {err.strip()}, expected one of "
                                f"{sorted(EXPECTED_REFUSED[name])}")
        else:
            problems.append(f"{name}: not in the test's tables (exit {rc} {err.strip()})")
        opened = rc == 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return name, opened, problems


def check_encrypted(command, corpus, work):
    """The standard-encrypted package with its password unpacks as its plain counterpart."""
    problems = []
    outputs = []
    for rel, password in (("crypto/inputs/ecma376standard_password.docx", "Password1234_"),
                          ("crypto/outputs/ecma376standard_password_plain.docx", None)):
        scratch = tempfile.mkdtemp(dir=work)
        os.rmdir(scratch)
        rc, out, err = run_parts(command, os.path.join(corpus, rel), scratch, password)
        if rc != 0:
            problems.append(f"{rel}: exit {rc} {err.strip()}")
        leftovers = [f for f in os.listdir(scratch) if f.endswith("DecryptedWordFile.zuv")]
        if leftovers:
            problems.append(f"{rel}: the decrypted package stayed behind")
        shutil.rmtree(scratch, ignore_errors=True)
        outputs.append(out)
    if not problems and outputs[0] != outputs[1]:
        problems.append("the decrypted package unpacks otherwise than its plain counterpart")
    # A wrong password leaves no plain text behind.
    scratch = tempfile.mkdtemp(dir=work)
    os.rmdir(scratch)
    rc, out, err = run_parts(command, os.path.join(
        corpus, "crypto/inputs/ecma376standard_password.docx"), scratch, "wrong")
    if rc != 1 or "0x07370302" not in err:
        problems.append(f"wrong password: exit {rc} {err.strip()}")
    left = [f for f in os.listdir(scratch) if not f.startswith(".")] if os.path.isdir(
        scratch) else []
    if left:
        problems.append(f"wrong password left {left}")
    shutil.rmtree(scratch, ignore_errors=True)
    return problems


def main():
    argv = sys.argv[1:]
    share, shares = shard_or_usage(argv, __doc__)
    corpus, command = argv[0], argv[1:]
    every = files_ending(corpus, (".docx", ".docm"))
    paths = every[share::shares]
    problems = []
    opened = 0
    with tempfile.TemporaryDirectory() as work:
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            for name, ok, found in pool.map(lambda p: check_one(command, p, work), paths):
                opened += ok
                problems += found
        if share == 0:
            problems += check_encrypted(command, corpus, work)
    print(f"{len(paths)} of {len(every)} packages, {opened} opened")
    # The corpus as this check knows it: 119 packages (4 .docm), 105 of them documents (one a
    # template), 14 refused. Every package's own result is checked above against the tables; a
    # share holds at most the 14 refused ones beside the packages it opens.
    if len(every) != 119 or (shares == 1 and opened != 105) or opened < len(paths) - 14:
        problems.append(f"expected 119 packages with 105 opened, found {len(every)}, "
                        f"{opened} opened of a share of {len(paths)}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
