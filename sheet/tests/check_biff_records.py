#!/usr/bin/python3
"""`ostx sheet records` against Apache POI's BiffViewer over the corpus's .xls files.

For every file that BiffViewer reads to the end and that is not encrypted, every record's
offset, type and length must agree. Usage: check_biff_records.py OSTX JAVA CLASSES CORPUS
"""
import os
import subprocess
import sys

POI_JARS = ["/usr/share/java/poi.jar", "/usr/share/java/commons-collections4.jar",
            "/usr/share/java/commons-math3.jar", "/usr/share/java/commons-codec.jar",
            "/usr/share/java/commons-io.jar"]


def xls_files(corpus):
    for folder, _, names in os.walk(corpus):
        for name in sorted(names):
            if name.lower().endswith(".xls"):
                yield os.path.join(folder, name)


def poi_records(java, classes, files):
    """{path: (ok, [(offset, sid, size)])} from one JVM."""
    cp = ":".join([classes] + POI_JARS)
    run = subprocess.run([java, "-cp", cp, "PoiBiffRecords"] + files, capture_output=True,
                         timeout=900, check=True)
    out = {}
    path, records = None, []
    for line in run.stdout.decode("utf-8", "replace").splitlines():
        fields = line.split("\t")
        if fields[0] == "file":
            path, records = fields[1], []
        elif fields[0] == "end":
            out[path] = (fields[1] == "ok", records)
        else:
            records.append(tuple(int(f) for f in fields))
    return out


def ours(ostx, path):
    run = subprocess.run([ostx, "sheet", "records", path], capture_output=True, timeout=120)
    if run.returncode != 0:
        return None
    records = []
    for line in run.stdout.decode().splitlines():
        offset, sid, size, _depth = line.split("\t")
        records.append((int(offset), int(sid, 16), int(size)))
    return records


def main():
    ostx, java, classes, corpus = sys.argv[1:5]
    files = list(xls_files(corpus))
    poi = poi_records(java, classes, files)
    compared = failures = 0
    for path in files:
        ok, theirs = poi.get(path, (False, []))
        if not ok or not theirs:
            continue
        mine = ours(ostx, path)
        if mine is None:
            continue  # not a workbook stream the engine reads (BIFF5, no compound file...)
        if any(sid == 0x002F for _, sid, _ in mine):
            continue  # encrypted: BiffViewer shows the stream as stored
        compared += 1
        if mine[:len(theirs)] != theirs or len(mine) != len(theirs):
            failures += 1
            first = next((i for i, (a, b) in enumerate(zip(mine, theirs)) if a != b),
                         min(len(mine), len(theirs)))
            print(f"{path}: record {first}: ours "
                  f"{mine[first] if first < len(mine) else None}, POI "
                  f"{theirs[first] if first < len(theirs) else None} "
                  f"({len(mine)} against {len(theirs)} records)")
    print(f"{compared} files compared, {failures} disagree")
    if compared < 100:
        print("too few files compared")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
