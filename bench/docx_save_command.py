#!/usr/bin/python3
"""The whole `ostx doc edit FILE --times` command saving a 50 MB .docx, beside `cp` and `sync`.

The package is long.docx (`ninja wp_bench_docx`) with 45 MB of incompressible pictures added as
stored entries, as a package keeps its pictures (made once, kept as long-pictures.docx beside
it). Each round copies it fresh into a scratch folder (untimed), runs

    ostx doc edit COPY --times --print none --script S

and reads the save step's time from its --times report, then times `cp` of the package to a
new file followed by `sync` of that file (an fsync). Two scripts: "save" alone, and a
one-character insertion followed by "save" (reported as not there yet while the engine refuses
typing into a .docx). The table gives each one's median over the rounds and the ratio to the
copy; the aim is the save step within 1.5 times cp and sync.

    bench/docx_save_command.py [--build build/rel] [--runs 5]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

PICTURES = 45
PICTURE_BYTES = 1000000
SCRIPTS = {
    "save": "save\n",
    "type x, save": "select 0 0\ntype x\nsave\n",
}


def make_package(folder):
    """long-pictures.docx in `folder`, made from long.docx when missing."""
    source = os.path.join(folder, "long.docx")
    target = os.path.join(folder, "long-pictures.docx")
    if os.path.exists(target):
        return target
    if not os.path.exists(source):
        sys.exit("%s is missing: run `ninja wp_bench_docx` in the build folder" % source)
    staged = target + ".part"
    shutil.copyfile(source, staged)
    seed = 7
    with zipfile.ZipFile(staged, "a") as z:
        for i in range(PICTURES):
            data = bytearray(PICTURE_BYTES)
            for k in range(0, PICTURE_BYTES, 4):
                seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
                data[k:k + 4] = seed.to_bytes(4, "little")
            info = zipfile.ZipInfo("word/media/bench%d.png" % i, (2020, 1, 1, 0, 0, 0))
            z.writestr(info, bytes(data), compress_type=zipfile.ZIP_STORED)
    os.replace(staged, target)  # only whole
    return target


def save_step(ostx, package, script, scratch):
    """The save step's seconds, or the command's complaint."""
    work = os.path.join(scratch, "work.docx")
    shutil.copyfile(package, work)
    subprocess.run(["sync", work], check=True)
    script_path = os.path.join(scratch, "script.txt")
    with open(script_path, "w") as f:
        f.write(script)
    run = subprocess.run([ostx, "doc", "edit", work, "--times", "--print", "none", "--script",
                          script_path, "--scratch", os.path.join(scratch, "engine")],
                         capture_output=True, text=True)
    if run.returncode != 0:
        return None, run.stderr.strip().splitlines()[-1] if run.stderr.strip() else "failed"
    for line in run.stderr.splitlines():
        parts = line.split("\t")
        if len(parts) == 3 and parts[0] == "time" and parts[1] == "save":
            return float(parts[2]), None
    return None, "no save time reported"


def copy_and_sync(package, scratch):
    target = os.path.join(scratch, "copy.docx")
    if os.path.exists(target):
        os.remove(target)
    start = time.perf_counter()
    subprocess.run(["cp", package, target], check=True)
    subprocess.run(["sync", target], check=True)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build/rel")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    ostx = os.path.join(args.build, "tools", "ostx", "ostx")
    if not os.path.exists(ostx):
        sys.exit("%s is missing: ninja -C %s ostx" % (ostx, args.build))
    package = make_package(os.path.join(args.build, "bench", "wp"))
    size = os.path.getsize(package)
    scratch = tempfile.mkdtemp(prefix="ostx-docx-save-command-")
    try:
        os.makedirs(os.path.join(scratch, "engine"))
        times = {name: [] for name in SCRIPTS}
        problems = {}
        copies = []
        for _ in range(args.runs):
            for name, script in SCRIPTS.items():
                if name in problems:
                    continue
                seconds, problem = save_step(ostx, package, script, scratch)
                if problem:
                    problems[name] = problem
                else:
                    times[name].append(seconds)
            copies.append(copy_and_sync(package, scratch))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    copy = statistics.median(copies)
    print("%s: %.1f MB, %d rounds" % (os.path.basename(package), size / 1e6, args.runs))
    print("%-16s %10s %8s" % ("", "median ms", "vs copy"))
    print("%-16s %10.1f %8s" % ("cp + sync", copy * 1e3, "1.00"))
    for name in SCRIPTS:
        if name in problems:
            print("%-16s %s" % (name, "not there yet: " + problems[name]))
            continue
        median = statistics.median(times[name])
        note = "  (no change: nothing written)" if median < 1e-3 else ""
        print("%-16s %10.1f %8.2f%s" % (name, median * 1e3, median / copy, note))
    if "save" in times and times["save"]:
        ok = statistics.median(times["save"]) <= 1.5 * copy
        print("aim (save step within 1.5 x cp + sync): %s" % ("met" if ok else "NOT met"))


if __name__ == "__main__":
    main()
