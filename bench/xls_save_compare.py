#!/usr/bin/env python3
"""Saves the same .xls files with two ostx builds and compares what they wrote.

For each file and each edit (one number typed at B2; a row inserted at row 3; the number typed
and the file saved twice) a fresh copy is edited and saved by each build; the saved bytes and
the signature each printed (journal number aside: the file's checksum) must agree. Used to show
that a change to the save path leaves every stored byte as it was.

    bench/xls_save_compare.py OLD_OSTX NEW_OSTX FILE_OR_FOLDER...

Exit status 1 when a file differs; files that neither build opens are counted apart.
"""
import os
import shutil
import subprocess
import sys
import tempfile

EDITS = {
    "type": ["select", "B2", "type", "1", "save"],
    "insert-row": ["insert", "rows", "3", "1", "save"],
    "type-save-twice": ["select", "B2", "type", "1", "save", "select", "C3", "type", "2",
                        "save"],
}


def files_of(paths):
    for path in paths:
        if os.path.isdir(path):
            for root, _, names in os.walk(path):
                for name in sorted(names):
                    if name.lower().endswith(".xls"):
                        yield os.path.join(root, name)
        else:
            yield path


def run(ostx, source, steps, folder):
    """(exit status, saved bytes, checksums printed) of one edit of a copy of source."""
    copy = os.path.join(folder, "copy.xls")
    shutil.copyfile(source, copy)
    scratch = os.path.join(folder, "scratch")
    os.makedirs(scratch, exist_ok=True)
    done = subprocess.run([ostx, "sheet", "edit", copy, "--scratch", scratch] + steps,
                          capture_output=True, timeout=300)
    sums = [line.split(b":")[-1] for line in done.stdout.splitlines()
            if line.startswith(b"signature")]
    with open(copy, "rb") as f:
        return done.returncode, f.read(), sums


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    old, new = sys.argv[1], sys.argv[2]
    same = differ = unopened = 0
    with tempfile.TemporaryDirectory() as folder:
        for path in files_of(sys.argv[3:]):
            for name, steps in EDITS.items():
                a = run(old, path, steps, folder)
                b = run(new, path, steps, folder)
                if a[0] != 0 and b[0] != 0:
                    unopened += 1
                elif a == b:
                    same += 1
                else:
                    differ += 1
                    print("DIFFERS %s (%s): status %d/%d, bytes %s, checksums %s/%s" %
                          (path, name, a[0], b[0], "same" if a[1] == b[1] else "differ",
                           a[2], b[2]))
    print("same %d, differ %d, refused by both %d" % (same, differ, unopened))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
