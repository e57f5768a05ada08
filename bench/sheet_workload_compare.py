#!/usr/bin/python3
"""The spreadsheet workload beside LibreOffice's load of the same workbook, in one run.

For each size (250k, 500k, 1M cells) it writes the workload as .xlsx (gen_sheet_workload.py,
kept in BUILD/bench/workload/), times LibreOffice's whole process converting it to CSV headless
(a private profile, warmed by one untimed run; best of --lo-runs) and checks the CSV against the
recipe, then runs BM_SheetWorkload for that size, each budget alone in its own process (peak RSS
is per process; best of --runs), and prints one table with the aims.

    bench/sheet_workload_compare.py [--build build/rel] [--sizes 250k,500k,1M] [--runs 2]
                                    [--lo-runs 3] [--no-lo] [--together]

--together runs all sizes in one benchmark process instead (quicker; its peak RSS is then the
largest size's). Build first: ninja -C build/rel ostx_bench
"""
import argparse
import csv
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source folder clean
import gen_sheet_workload as recipe  # noqa: E402

SIZES = {"250k": 12501, "500k": 25001, "1M": 50001}
BUDGETS = (1, 0)  # the 32 MiB cell budget, none
RATIO_AIM = 0.1
RSS_AIM_MIB = 40.0
RSS_FLAT = 0.10
LINEAR_AIM = 4.5  # 4x cells at most 4.5x time


def workbook(cache, rows):
    path = os.path.join(cache, "workload-%d.xlsx" % rows)
    if not os.path.exists(path):
        tmp = path + ".part"
        # In a process of its own, so that this one stays small: a child's peak RSS as the
        # kernel reports it starts from its parent's.
        subprocess.run([sys.executable, os.path.join(HERE, "gen_sheet_workload.py"), str(rows),
                        tmp], check=True)
        os.replace(tmp, path)
    return path


def check_csv(path, rows):
    """Stops unless LibreOffice read the cells the recipe made (sampled rows)."""
    with open(path, newline="") as f:
        got = list(csv.reader(f))
    if len(got) != rows or got[0] != recipe.header():
        sys.exit("%s: %d rows or a header unlike the workload's" % (path, len(got)))
    for row in range(1, rows, rows // 53 + 1):
        cells = got[row]
        want = [recipe.number(row, c) for c in range(1, 18)]
        numbers = [float(x) for x in cells[1:18]]
        total = float(cells[18])
        if int(cells[0]) != row or numbers != want or not math.isclose(total, sum(want)):
            sys.exit("%s: row %d differs from the workload's" % (path, row + 1))


def time_libreoffice(xlsx, rows, runs, scratch):
    """Best and first (cold profile) wall time of soffice converting xlsx to CSV, and the
    largest peak RSS of its processes (MiB)."""
    profile = tempfile.mkdtemp(prefix="lo-profile-", dir=scratch)
    out = tempfile.mkdtemp(prefix="lo-out-", dir=scratch)
    cmd = ["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
           "--convert-to", "csv", "--outdir", out, xlsx]
    times = []
    rss = 0
    for _ in range(runs + 1):  # the first run makes the profile
        start = time.monotonic()
        child = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        times.append(time.monotonic() - start)
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode != 0:
            sys.exit("soffice failed on %s (exit %d)" % (xlsx, child.returncode))
        rss = max(rss, usage.ru_maxrss / 1024)
    check_csv(os.path.join(out, os.path.splitext(os.path.basename(xlsx))[0] + ".csv"), rows)
    shutil.rmtree(profile, ignore_errors=True)
    shutil.rmtree(out, ignore_errors=True)
    return min(times[1:]), times[0], rss


def run_bench(binary, pattern):
    """The BM_SheetWorkload runs the filter selects, by (rows, budget)."""
    done = subprocess.run([binary, "--benchmark_filter=" + pattern, "--benchmark_format=json"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if done.returncode != 0:
        sys.exit("%s failed (exit %d) on %s" % (binary, done.returncode, pattern))
    # The budget is in the name, not in a counter.
    out = {}
    for b in json.loads(done.stdout)["benchmarks"]:
        budget = 1 if "/budget:1/" in b["name"] else 0
        out[(int(b["rows"]), budget)] = b
    return out


def best(results):
    """Of several runs of one case: the one with the least total time; peak RSS the largest."""
    top = min(results, key=lambda b: b["total_ms"])
    top = dict(top)
    top["peak_rss_MiB"] = max(b["peak_rss_MiB"] for b in results)
    return top


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(os.path.dirname(HERE), "build", "rel"))
    ap.add_argument("--sizes", default="250k,500k,1M")
    ap.add_argument("--runs", type=int, default=2, help="benchmark runs per case (best)")
    ap.add_argument("--lo-runs", type=int, default=3, help="timed LibreOffice runs (best)")
    ap.add_argument("--no-lo", action="store_true", help="skip LibreOffice")
    ap.add_argument("--together", action="store_true",
                    help="all sizes in one benchmark process (peak RSS not per size)")
    args = ap.parse_args()

    sizes = [s.strip() for s in args.sizes.split(",") if s.strip()]
    for s in sizes:
        if s not in SIZES:
            sys.exit("unknown size %s (one of %s)" % (s, ", ".join(SIZES)))
    binary = os.path.join(args.build, "bench", "ostx_bench")
    if not os.access(binary, os.X_OK):
        sys.exit("%s is missing: ninja -C %s ostx_bench" % (binary, args.build))
    cache = os.path.join(args.build, "bench", "workload")
    os.makedirs(cache, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="ostx-workload-")

    lo = {}
    try:
        for s in sizes:
            rows = SIZES[s]
            xlsx = workbook(cache, rows)
            if not args.no_lo:
                lo[s] = time_libreoffice(xlsx, rows, args.lo_runs, scratch)
                print("LibreOffice %s: best %.2f s of %d (cold profile %.2f s), peak RSS %.0f MiB" %
                      (s, lo[s][0], args.lo_runs, lo[s][1], lo[s][2]), flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    runs = {}
    for _ in range(args.runs):
        if args.together:
            rows = "|".join(str(SIZES[s]) for s in sizes)
            got = run_bench(binary, "^BM_SheetWorkload/rows:(%s)/budget:[01]/" % rows)
            for key, b in got.items():
                runs.setdefault(key, []).append(b)
            continue
        for s in sizes:
            for budget in BUDGETS:
                pattern = "^BM_SheetWorkload/rows:%d/budget:%d/" % (SIZES[s], budget)
                for key, b in run_bench(binary, pattern).items():
                    runs.setdefault(key, []).append(b)
    figures = {key: best(v) for key, v in runs.items()}

    head = ("size", "budget", "rows", "cells", "fill ms", "list ms", "recalc ms", "total ms",
            "heap MiB", "budget MiB", "RSS MiB", "LO s", "ratio", "<=1/10")
    print()
    print("%-5s %-6s %6s %8s %8s %8s %9s %9s %8s %10s %7s %6s %6s %6s" % head)
    for budget in BUDGETS:
        for s in sizes:
            b = figures[(SIZES[s], budget)]
            total = b["total_ms"]
            if s in lo:
                ratio = total / 1000 / lo[s][0]
                vs = "%6.2f %6.3f %6s" % (lo[s][0], ratio, "yes" if ratio <= RATIO_AIM else "no")
            else:
                vs = "%6s %6s %6s" % ("-", "-", "-")
            print("%-5s %-6s %6d %8d %8.0f %8.0f %9.0f %9.0f %8.1f %10.1f %7.1f %s" %
                  (s, "32MiB" if budget else "none", SIZES[s], SIZES[s] * 20, b["fill_ms"],
                   b["list_ms"], b["recalc_ms"], total, b["max_bytes_used"] / 2**20,
                   b["budget_peak_MiB"], b["peak_rss_MiB"], vs))
    if args.together:
        print("(--together: RSS is the one process's high-water mark, not each size's)")
    print()
    print("Aims: fill+list+recalc <= 1/10 of LibreOffice's load; peak RSS <= %.0f MiB, flat "
          "within %.0f%% from 250k to 1M; 4x cells <= %.1fx time per step." %
          (RSS_AIM_MIB, RSS_FLAT * 100, LINEAR_AIM))
    for budget in BUDGETS:
        label = "32 MiB budget" if budget else "no budget"
        rss = [figures[(SIZES[s], budget)]["peak_rss_MiB"] for s in sizes]
        flat = (max(rss) - min(rss)) / min(rss)
        print("  %s: peak RSS %.1f to %.1f MiB (spread %.0f%%): %s" %
              (label, min(rss), max(rss), flat * 100,
               "met" if max(rss) <= RSS_AIM_MIB and flat <= RSS_FLAT else "not met"))
        if "250k" in sizes and "1M" in sizes:
            small, big = figures[(SIZES["250k"], budget)], figures[(SIZES["1M"], budget)]
            steps = []
            for step in ("fill_ms", "list_ms", "recalc_ms"):
                x = big[step] / small[step] if small[step] > 0 else float("inf")
                steps.append("%s %.2fx %s" % (step[:-3], x, "ok" if x <= LINEAR_AIM else "no"))
            print("  %s: 1M / 250k time: %s" % (label, ", ".join(steps)))
    averages = [b for b in figures.values() if b["averages_ok"] < b["averages_checked"]]
    if averages:
        print("  AVERAGE cells that did not hold the row's average (sampled): %d of %d" %
              (sum(b["averages_checked"] - b["averages_ok"] for b in averages),
               sum(b["averages_checked"] for b in averages)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
