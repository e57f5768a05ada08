#!/usr/bin/python3
"""Checks a program's document properties (`ostx props`) over the corpus against outside readers: python3-olefile's metadata for
the summary information of compound files, and the standard library's XML parser for the
core-properties part of packages. Every file must be read without a crash; where the outside
reader gets properties, the program must print the same. The program reads many documents per
run (`ostx props FILE...`, ostx_batches.py); a run that crashes or hangs is run again document
by document, to name the document.

usage: check_props_corpus.py CORPUS_DIR COMMAND...
       e.g. check_props_corpus.py ../corpus build/tools/ostx/ostx props

COMMAND is the program with the words before the documents' paths.
"""
import calendar
import codecs
import datetime
import os
import re
import sys
import xml.etree.ElementTree as ET
import zipfile

import olefile

import ostx_batches

PACKAGE = re.compile(r"\.(docx|docm|xlsx|xlsm|pptx|ppsx)$", re.I)
NS_CORE = "{http://schemas.openxmlformats.org/package/2006/metadata/core-properties}"
NS_DC = "{http://purl.org/dc/elements/1.1/}"
NS_TERMS = "{http://purl.org/dc/terms/}"

DAMAGED = object()
# Seconds a run on one document may take (a run on several, twice as long).
TIMEOUT = 30

# Windows-1252 leaves five bytes undefined; our strings read them as '_'.
codecs.register_error("underscore", lambda e: ("_", e.start + 1))


def escape(text):
    return (text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
            .replace("\r", "\\r"))


def iso(seconds):
    if seconds is None or seconds == 0:
        return ""
    t = datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=seconds)
    return t.strftime("%Y-%m-%dT%H:%M:%SZ")


def expected_lines(title, author, description, created, modified):
    lines = [f"title: {escape(title)}", f"author: {escape(author)}",
             f"description: {escape(description)}", f"created: {iso(created)}",
             f"modified: {iso(modified)}"]
    return ("\n".join(lines) + "\n").encode("utf-8", "surrogateescape")


def decode_narrow(value, code_page):
    """A string property as olefile gives it, decoded the way the set's code page says."""
    if value is None:
        return ""
    if isinstance(value, str):  # VT_LPWSTR; olefile keeps the terminator
        return value.split("\x00")[0]
    code_page = (code_page or 1252) & 0xFFFF
    if code_page == 65001:
        return value.decode("utf-8", "surrogateescape")
    if code_page == 10000:
        return value.decode("mac_roman")
    if code_page == 1200:
        # olefile drops every zero byte, so only the Latin-1 part of UTF-16 text survives.
        return value.decode("latin-1")
    return value.decode("cp1252", "underscore")


def filetime_seconds(value):
    if not isinstance(value, datetime.datetime):
        return None
    return calendar.timegm(value.timetuple())


def expected_binary(path):
    """None when olefile finds no summary information to compare, DAMAGED when olefile found
    it damaged (it then makes up what it can; ours fails or reads what it can)."""
    try:
        if not olefile.isOleFile(path):
            return None
        ole = olefile.OleFileIO(path)
        if not ole.exists("\x05SummaryInformation"):
            return None
        raw = ole.openstream("\x05SummaryInformation").read()
        issues = len(ole.parsing_issues)
        meta = ole.get_metadata()
    except Exception:
        return None
    if len(ole.parsing_issues) != issues:
        return DAMAGED
    # An empty stream, or a header that lists no set, holds no properties: empty fields.
    if not raw or (len(raw) >= 28 and raw[0:2] == b"\xfe\xff" and
                   int.from_bytes(raw[24:28], "little") == 0):
        return expected_lines("", "", "", None, None)
    # olefile reads any property set; ours is the one set of a summary-information stream.
    if len(raw) < 28 or raw[0:2] != b"\xfe\xff" or int.from_bytes(raw[24:28], "little") != 1:
        return None
    cp = meta.codepage
    return expected_lines(decode_narrow(meta.title, cp), decode_narrow(meta.author, cp),
                          decode_narrow(meta.comments, cp), filetime_seconds(meta.create_time),
                          filetime_seconds(meta.last_saved_time))


W3CDTF = re.compile(r"(\d{4})(?:-(\d\d)(?:-(\d\d)(?:T(\d\d):(\d\d)(?::(\d\d)(?:\.\d+)?)?"
                    r"(Z|[+-]\d\d:\d\d)?)?)?)?$")


def w3cdtf_seconds(text):
    text = text.strip(" \t\r\n")
    if not text:
        return None
    m = W3CDTF.match(text)
    if not m:
        raise ValueError(text)
    y, mo, d, h, mi, s, zone = m.groups()
    t = datetime.datetime(int(y), int(mo or 1), int(d or 1), int(h or 0), int(mi or 0),
                          int(s or 0))
    seconds = calendar.timegm(t.timetuple())
    if zone and zone != "Z":
        sign = -1 if zone[0] == "-" else 1
        seconds -= sign * (int(zone[1:3]) * 3600 + int(zone[4:6]) * 60)
    return seconds


def expected_package(path):
    try:
        with zipfile.ZipFile(path) as z:
            names = {n.lower(): n for n in z.namelist()}
            if "docprops/core.xml" not in names:
                return None
            root = ET.fromstring(z.read(names["docprops/core.xml"]))
    except Exception:
        return None
    if root.tag != NS_CORE + "coreProperties":
        return None
    found = {}
    for child in root:
        found.setdefault(child.tag, "".join(child.itertext()))
    try:
        created = w3cdtf_seconds(found.get(NS_TERMS + "created", ""))
        modified = w3cdtf_seconds(found.get(NS_TERMS + "modified", ""))
    except ValueError:
        return None  # our reader refuses a date that is no W3CDTF; checked by the unit tests
    return expected_lines(found.get(NS_DC + "title", ""), found.get(NS_DC + "creator", ""),
                          found.get(NS_DC + "description", ""), created, modified)


def check(run):
    """Returns (compared, problem or None)."""
    path, stderr = run.path, b"".join(run.errors)
    if run.crash:
        return False, f"{path}: ostx ended with {run.crash}"
    expected = expected_package(path) if PACKAGE.search(path) else expected_binary(path)
    if expected is None:
        return False, None
    if expected is DAMAGED:
        ok = run.status == 0 or b"(0x07370104)" in stderr or b"(0x07370201)" in stderr
        return False, None if ok else f"{path}: damaged, ostx: {stderr!r}"
    if run.status != 0:
        return True, f"{path}: ostx failed: {stderr.decode(errors='replace').strip()}"
    if run.out != expected:
        return True, f"{path}:\n  ostx:     {run.out!r}\n  expected: {expected!r}"
    return True, None


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    corpus, command = sys.argv[1], sys.argv[2:]
    paths = []
    for folder, _, files in os.walk(corpus):
        for name in files:
            path = os.path.join(folder, name)
            if PACKAGE.search(name) or re.search(r"\.(doc|dot|xls|xlt|ppt|pps|pot|msg)$",
                                                 name, re.I):
                paths.append(path)
    paths.sort()
    compared = 0
    problems = []
    for run in ostx_batches.file_runs(ostx_batches.run_files(command, paths, TIMEOUT)):
        done, problem = check(run)
        compared += done
        if problem:
            problems.append(problem)
    for p in problems:
        print(p)
    print(f"{len(paths)} files, {compared} compared, {len(problems)} disagreements")
    # The corpus holds a few hundred documents with properties of each kind.
    return 1 if problems or compared < 600 else 0


if __name__ == "__main__":
    sys.exit(main())
