#!/usr/bin/python3
"""`ostx sheet records` against Apache POI's BiffViewer over the corpus's .xls files.

For every file that BiffViewer reads to the end and that is not encrypted, every record's
offset, type and length must agree. Usage: check_biff_records.py [--shard K/N] OSTX JAVA CLASSES
CORPUS (--shard: the K-th of N shares of the files, the encrypted cases with the first).
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "ostx", "tests"))
import ostx_batches  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "testsupport"))
import peer_verdicts  # noqa: E402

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
    run = peer_verdicts.run("poi-biff-records", [java, "-cp", cp, "PoiBiffRecords"] + files,
                            files, peer_verdicts.POI_PACKAGES,
                            sources=[os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                  "PoiBiffRecords.java")],
                            args=["PoiBiffRecords"], timeout=900)
    if run.returncode != 0:
        raise SystemExit(f"PoiBiffRecords failed ({run.returncode}): "
                         f"{run.stderr.decode(errors='replace')[-2000:]}")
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


def ours(run):
    """The records of one file's share of a batch of `ostx sheet records` (an ostx_batches
    FileRun); None when ostx refused the file."""
    if run.status != 0:
        return None
    records = []
    for line in run.out.decode().splitlines():
        offset, sid, size, _depth = line.split("\t")
        records.append((int(offset), int(sid, 16), int(size)))
    return records


def check_passwords(ostx, corpus):
    """Encrypted workbooks: read with their password, or the format's default one; refused
    with a wrong one. Answers the number of problems."""
    sheet = os.path.join(corpus, "poi", "spreadsheet")
    cases = [  # file, password or None, expected exit status, text expected in the output
        ("password.xls", None, 1, "0x07371732"),
        ("password.xls", "wrong", 1, "0x07371732"),
        ("password.xls", "password", 0, "0x00E1"),
        ("50833.xls", None, 0, "0x00E1"),
        ("xor-encryption-abc.xls", None, 1, "0x07371737"),
    ]
    problems = 0
    for name, password, status, text in cases:
        argv = [ostx, "sheet", "records", os.path.join(sheet, name)]
        if password is not None:
            argv += ["--password", password]
        run = subprocess.run(argv, capture_output=True, timeout=120)
        output = (run.stdout + run.stderr).decode("utf-8", "replace")
        if run.returncode != status or text not in output:
            problems += 1
            print(f"{name} (password {password}): exit {run.returncode}, {output[:200]!r}")
    return problems


def main():
    argv = list(sys.argv)
    shard = ostx_batches.take_shard(argv)
    if shard is None or len(argv) != 5:
        print(__doc__)
        return 2
    share, shares = shard
    ostx, java, classes, corpus = argv[1:5]
    password_problems = check_passwords(ostx, corpus) if share == 0 else 0
    files = list(xls_files(corpus))[share::shares]
    poi = poi_records(java, classes, files)
    # The files BiffViewer read, through ostx in a few processes rather than one each.
    read = [path for path in files if poi.get(path, (False, []))[0] and poi[path][1]]
    compared = failures = 0
    for run in ostx_batches.file_runs(
            ostx_batches.run_files([ostx, "sheet", "records"], read, 120)):
        path = run.path
        theirs = poi[path][1]
        if run.crash:
            failures += 1
            print(f"{path}: ostx sheet records ended with {run.crash}")
            continue
        mine = ours(run)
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
    if compared * shares < 100:  # over 100 in all, in proportion to the share
        print("too few files compared")
        return 1
    return 1 if failures or password_problems else 0


if __name__ == "__main__":
    sys.exit(main())
