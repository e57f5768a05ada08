#!/usr/bin/python3
"""The spreadsheet's aims on the workload at three sizes, beside LibreOffice, in one table.

For 12,501, 25,001 and 50,001 rows (the workload of gen_sheet_workload.py as .xlsx, and as the
.xls LibreOffice converts it to; kept in BUILD/bench/sheet-xlsx and sheet-xls, where ostx_bench
looks for them) it measures each row of the table below and prints, per size, ours beside
LibreOffice, then each aim and whether it is met.

- open + recalc + list: `ostx sheet cells FILE` (output dropped) as a whole process through
  ostx_child_rss: median wall and CPU time of --runs, its peak RSS; heap and cell-budget peaks
  from ostx_bench's in-process open of the same file (BM_SheetXlsxOpen, BM_SheetXlsOpen .../
  recalc:1), each size alone in its process.
- open + first screen: `ostx sheet render --times FILE OUT.png`, the wall time to the end of
  its "first-screen" step: the whole process's wall time less the steps it prints after that one
  (the dependency list, the recalculation, the drawing again and the PNG encoding). Its CPU time
  and peak RSS are the whole process's.
- type one number: BM_SheetInterfaceTypeRandom (1,000 numbers typed into random cells under the
  budget): median and 99th percentile per edit.
- save after one edit: `ostx sheet edit --times COPY select B2 type 1 save`, the save step it
  prints beside `cp` of the same file (whole process) in the same round; heap and budget from
  BM_SheetXlsxSave / BM_SheetXlsSave .../again:0. The workload's formulas hold no results, so
  that first save writes every formula row anew. Beside them, for what a safe save cannot go
  below: the same file copied and synced to the disk (`dd conv=fsync`, whole process).
- save one edit again: the same on the .xlsx workload once saved by ostx (made at the start of
  the run), whose cells hold their results: the save after an edit of a book that was saved.

LibreOffice twice: inside one running process (libreoffice_calc_jobs.bas, a Basic module
installed in a private profile, times every load, calculateAll, CSV store, and the load, one
typed cell and store in the file's own format, after untimed warm-up jobs on a two-row
workbook: its start-up is out), and as whole `soffice --convert-to` processes (csv for the
open, the file's own format for the save, no edit) with its start-up (a one-cell CSV
converted) reported apart. Its CSV listings are checked against the recipe.

    bench/sheet_aims.py [--build build/release] [--rows 12501,25001,50001] [--runs 3]
                        [--lo-runs 3] [--no-lo] [--no-bench] [--cpu 3]

Build first: ninja -C build/release ostx ostx_child_rss ostx_bench
"""
import argparse
import html
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source folder clean
import sheet_workload_compare  # noqa: E402  (check_csv)

BUDGET_MIB = 32.0
FIXED_MIB = 16.0  # what a process may hold beside the cell budget: 48 MiB in all
GROWTH_AIM = 4.5  # from 12,501 to 50,001 rows (4x the cells)
TYPE_AIM_MS = 1.0
# (what, file kind): seconds at the largest size, or the ratio to a file copy for the saves.
AIMS = {("cells", "xlsx"): 1.0, ("cells", "xls"): 0.4, ("screen", "xlsx"): 0.8,
        ("screen", "xls"): 0.35, ("save", "xlsx"): 1.5, ("save", "xls"): 2.0,
        ("resave", "xlsx"): 1.5}
LABELS = {"cells": "open+recalc+list", "screen": "open+first screen", "save": "save one edit",
          "resave": "save again",
          "type": "type one number"}
# Names end at "/iterations:N" where the count is fixed, else at the last argument.
BENCH = {("cells", "xlsx"): "BM_SheetXlsxOpen/rows:%d(/|$)",
         ("cells", "xls"): "BM_SheetXlsOpen/rows:%d/recalc:1(/|$)",
         ("save", "xlsx"): "BM_SheetXlsxSave/rows:%d(/|$)",
         ("save", "xls"): "BM_SheetXlsSave/rows:%d/again:0/edit:0(/|$)",
         ("type", "-"): "BM_SheetInterfaceTypeRandom/rows:%d(/|$)"}


def make_files(build, rows):
    """{rows: (xlsx, xls)}, made where missing."""
    xlsx_dir = os.path.join(build, "bench", "sheet-xlsx")
    xls_dir = os.path.join(build, "bench", "sheet-xls")
    os.makedirs(xlsx_dir, exist_ok=True)
    made = {}
    for n in rows:
        xlsx = os.path.join(xlsx_dir, "workload-%d.xlsx" % n)
        if not os.path.exists(xlsx):
            subprocess.run([sys.executable, os.path.join(HERE, "gen_sheet_workload.py"), str(n),
                            xlsx + ".part.xlsx"], check=True)
            os.replace(xlsx + ".part.xlsx", xlsx)
        subprocess.run([sys.executable, os.path.join(HERE, "gen_sheet_workload_xls.py"), xls_dir,
                        str(n)], check=True, stdout=subprocess.DEVNULL)
        made[n] = (xlsx, os.path.join(xls_dir, "workload-%d.xls" % n))
    return made


# The processors the measured commands may run on (--cpu); None: any. Virtual machines' processors
# can differ in speed by a third, so that unpinned runs scatter with where they land.
CPUS = None


def pinned():
    """What a measured child runs first: its processor set, when one is asked for."""
    if CPUS is not None:
        os.sched_setaffinity(0, CPUS)


def run_timed(launcher, argv, scratch, env=None):
    """(wall s, CPU s, peak RSS MiB, stderr) of argv run through ostx_child_rss; stops the
    script when it fails. The CPU time is the launcher's children's (the command's)."""
    result = os.path.join(scratch, "result")
    with open(os.path.join(scratch, "stderr"), "wb") as err:
        child = subprocess.Popen([launcher, result] + argv, stdout=subprocess.DEVNULL,
                                 stderr=err, env=env, preexec_fn=pinned)
        _, status, usage = os.wait4(child.pid, 0)
    with open(os.path.join(scratch, "stderr"), "rb") as err:
        text = err.read().decode("utf-8", "replace")
    with open(result) as f:
        ns, kib, inner = (int(x) for x in f.read().split())
    if os.waitstatus_to_exitcode(status) != 0 or os.waitstatus_to_exitcode(inner) != 0:
        sys.exit("failed: %s\n%s" % (" ".join(argv), text[-2000:]))
    return ns / 1e9, usage.ru_utime + usage.ru_stime, kib / 1024, text


def steps(text):
    """{step: ms} of the "time<TAB>STEP<TAB>MS" lines --times prints."""
    out = {}
    for line in text.splitlines():
        fields = line.split("\t")
        if len(fields) == 3 and fields[0] == "time":
            out[fields[1]] = float(fields[2])
    return out


def ours(args, files, scratch):
    """{(what, kind, rows): {"wall", "cpu", "rss", and "copy" for saves}} as medians (RSS: the
    largest) of args.runs rounds, every command once a round after one untimed warm-up."""
    ostx = os.path.join(args.build, "tools", "ostx", "ostx")
    launcher = os.path.join(args.build, "bench", "ostx_child_rss")
    copy = os.path.join(scratch, "copy")
    png = os.path.join(scratch, "out.png")

    def edit(kind):
        return [ostx, "sheet", "edit", "--times", copy + "." + kind, "select", "B2", "type", "1",
                "save"]

    # The .xlsx workloads once saved by this build: what "save again" edits.
    saved = {}
    for n, pair in files.items():
        saved[n] = os.path.join(scratch, "saved-%d.xlsx" % n)
        shutil.copyfile(pair[0], copy + ".xlsx")
        run_timed(launcher, edit("xlsx"), scratch)
        os.replace(copy + ".xlsx", saved[n])

    def commands(kind, path, n):
        yield "cells", [ostx, "sheet", "cells", path], None
        yield "screen", [ostx, "sheet", "render", "--times", path, png], None
        yield "save", edit(kind), path
        if kind == "xlsx":
            yield "resave", edit(kind), saved[n]

    got = {}
    for round_ in range(args.runs + 1):
        for n, pair in files.items():
            for kind, path in zip(("xlsx", "xls"), pair):
                for what, argv, source in commands(kind, path, n):
                    figures = {}
                    if source:
                        target = copy + "." + kind
                        if os.path.exists(target):
                            os.remove(target)
                        # The floor: the file copied, whole process, then ours on the copy.
                        figures["copy"] = run_timed(launcher, ["cp", source, target], scratch)[0]
                        # A safe save's floor too: the copy made durable (written and synced
                        # to the disk, as a save must before it replaces the file; the
                        # folder's own sync left out, so it is a lower bound).
                        durable = copy + ".durable"
                        figures["durable"] = run_timed(
                            launcher, ["dd", "if=" + source, "of=" + durable, "bs=1M",
                                       "conv=fsync", "status=none"], scratch)[0]
                        os.remove(durable)
                    wall, cpu, rss, err = run_timed(launcher, argv, scratch)
                    printed = steps(err)
                    if what == "screen":
                        # Printed in order: what follows the first screen is not waited for.
                        names = list(printed)
                        after = names[names.index("first-screen") + 1:]
                        wall -= sum(printed[name] for name in after) / 1000
                    if what in ("save", "resave"):
                        wall = printed["3:save"] / 1000
                    figures.update(wall=wall, cpu=cpu, rss=rss)
                    if round_ == 0:
                        continue  # warm-up: the page cache
                    for key, value in figures.items():
                        got.setdefault((what, kind, n), {}).setdefault(key, []).append(value)
    return {key: {k: (max(v) if k == "rss" else statistics.median(v)) for k, v in f.items()}
            for key, f in got.items()}


def bench(args, rows):
    """{(what, kind, rows): the benchmark's JSON record}, each alone in its process."""
    binary = os.path.join(args.build, "bench", "ostx_bench")
    out = {}
    for (what, kind), pattern in BENCH.items():
        for n in rows:
            done = subprocess.run([binary, "--benchmark_filter=^" + pattern % n,
                                   "--benchmark_format=json"], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True, preexec_fn=pinned)
            if done.returncode != 0:
                sys.exit("%s failed (exit %d) on %s" % (binary, done.returncode, pattern % n))
            found = [b for b in json.loads(done.stdout)["benchmarks"]
                     if b.get("run_type", "iteration") == "iteration"]
            if not found or "error_message" in found[0]:
                sys.exit("%s: %s" % (pattern % n, found[0].get("error_message") if found
                                     else "no such benchmark"))
            out[(what, kind, n)] = found[0]
    return out


def module_xba(source):
    """The Basic source as the module file of a profile's Standard library."""
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE script:module PUBLIC '
            '"-//OpenOffice.org//DTD OfficeDocument 1.0//EN" "module.dtd">\n<script:module '
            'xmlns:script="http://openoffice.org/2000/script" script:name="Module1" '
            'script:language="StarBasic">' + html.escape(source, quote=False) +
            '</script:module>\n')


def libreoffice(args, files, scratch):
    """(inside, whole, startup): inside {(what, kind, rows): ms} medians of the jobs timed in
    the running process, with "process" the median wall time of those processes; whole
    {(what, kind, rows): s} medians of whole conversions; startup, the median of a one-cell
    conversion."""
    launcher = os.path.join(args.build, "bench", "ostx_child_rss")
    profile = os.path.join(scratch, "profile")
    out = os.path.join(scratch, "lo")
    os.makedirs(out)
    soffice = ["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--norestore"]
    tiny = os.path.join(scratch, "one.csv")
    with open(tiny, "w") as f:
        f.write("1\n")
    run_timed(launcher, soffice + ["--convert-to", "csv", "--outdir", out, tiny], scratch)
    with open(os.path.join(HERE, "libreoffice_calc_jobs.bas")) as f:
        source = f.read()
    module = os.path.join(profile, "user", "basic", "Standard", "Module1.xba")
    if not os.path.isdir(os.path.dirname(module)):
        sys.exit("soffice made no Basic library in %s" % profile)
    with open(module, "w") as f:
        f.write(module_xba(source))

    # Warm-up jobs (untimed): a two-row workbook listed and saved as .xlsx and .xls.
    warm = os.path.join(scratch, "warm.xlsx")
    subprocess.run([sys.executable, os.path.join(HERE, "gen_sheet_workload.py"), "2", warm],
                   check=True)
    jobs = [("cells", warm, os.path.join(out, "warm.csv")),
            ("save", warm, os.path.join(out, "warm.xls")),
            ("cells", os.path.join(out, "warm.xls"), os.path.join(out, "warm2.csv")),
            ("save", warm, os.path.join(out, "warm2.xlsx"))]
    timed = []
    for n, pair in files.items():
        for kind, path in zip(("xlsx", "xls"), pair):
            timed.append(("cells", kind, n, path, os.path.join(out, "%d-%s.csv" % (n, kind))))
            timed.append(("save", kind, n, path, os.path.join(out, "saved-%d.%s" % (n, kind))))
    job_file = os.path.join(scratch, "jobs.txt")
    times_file = os.path.join(scratch, "times.txt")
    with open(job_file, "w") as f:
        for job in jobs + [(w, p, o) for w, _, _, p, o in timed]:
            f.write("\t".join(job) + "\n")
    env = dict(os.environ, OSTX_LO_JOBS=job_file, OSTX_LO_TIMES=times_file)
    inside = {}
    for _ in range(args.lo_runs):
        wall, _, _, _ = run_timed(launcher, soffice + ["macro:///Standard.Module1.Main"], scratch,
                                  env)
        with open(times_file) as f:
            lines = [line.rstrip("\n").split("\t") for line in f]
        if not lines or lines[-1] != ["end"] or len(lines) != len(jobs) + len(timed) + 1:
            sys.exit("LibreOffice's jobs did not all run:\n" +
                     "\n".join("\t".join(x) for x in lines))
        for (what, kind, n, _, target), fields in zip(timed, lines[len(jobs):]):
            if fields[2] == "error":
                sys.exit("LibreOffice failed on %s: %s" % (fields[1], fields[3]))
            inside.setdefault((what, kind, n), []).append(sum(int(x) for x in fields[2:5]))
            if what == "cells":
                sheet_workload_compare.check_csv(target, n)
        inside.setdefault("process", []).append(wall)
    inside = {k: statistics.median(v) for k, v in inside.items()}

    whole, startup = {}, []
    for _ in range(args.lo_runs):
        startup.append(run_timed(launcher, soffice + ["--convert-to", "csv", "--outdir", out,
                                                      tiny], scratch)[0])
        for n, pair in files.items():
            for kind, path in zip(("xlsx", "xls"), pair):
                for what, target in (("cells", "csv"), ("save", kind)):
                    seconds = run_timed(launcher, soffice + ["--convert-to", target, "--outdir",
                                                             os.path.join(out, "whole"), path],
                                        scratch)[0]
                    whole.setdefault((what, kind, n), []).append(seconds)
    return inside, {k: statistics.median(v) for k, v in whole.items()}, statistics.median(startup)


def fmt(value, form="%.3f"):
    return "-" if value is None else form % value


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(os.path.dirname(HERE), "build", "release"))
    ap.add_argument("--rows", default="12501,25001,50001")
    ap.add_argument("--runs", type=int, default=3, help="rounds of our commands (medians)")
    ap.add_argument("--lo-runs", type=int, default=3, help="LibreOffice rounds (medians)")
    ap.add_argument("--no-lo", action="store_true", help="skip LibreOffice")
    ap.add_argument("--no-bench", action="store_true", help="skip ostx_bench (heap, typing)")
    ap.add_argument("--keep", help="where the figures go (default BUILD/bench/sheet-aims.json)")
    ap.add_argument("--again", metavar="FILE", help="print the table of kept figures only")
    ap.add_argument("--cpu", help="run the measured commands on these processors only (as "
                    "taskset -c takes them: 3 or 2,5 or 4-7)")
    args = ap.parse_args()
    if args.again:
        with open(args.again) as f:
            return report(thaw(json.load(f)))
    if args.cpu:
        global CPUS
        CPUS = set()
        for part in args.cpu.split(","):
            first, _, last = part.partition("-")
            CPUS.update(range(int(first), int(last or first) + 1))
    rows = [int(r) for r in args.rows.split(",")]
    needed = [os.path.join(args.build, "tools", "ostx", "ostx"),
              os.path.join(args.build, "bench", "ostx_child_rss")]
    if not args.no_bench:
        needed.append(os.path.join(args.build, "bench", "ostx_bench"))
    for program in needed:
        if not os.access(program, os.X_OK):
            sys.exit("%s is missing: ninja -C %s ostx ostx_child_rss ostx_bench" %
                     (program, args.build))
    with open("/proc/loadavg") as f:
        load_before = f.read().split()[:3]
    files = make_files(args.build, rows)
    scratch = tempfile.mkdtemp(prefix="ostx-sheet-aims-")
    try:
        mine = ours(args, files, scratch)
        marks = {} if args.no_bench else bench(args, rows)
        inside, whole, startup = ({}, {}, None) if args.no_lo else libreoffice(args, files,
                                                                                 scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    with open("/proc/loadavg") as f:
        load_after = f.read().split()[:3]
    kept = {"rows": rows, "load": [load_before, load_after], "mine": mine, "marks": marks,
            "inside": inside, "whole": whole, "startup": startup, "cpus": args.cpu}
    keep = args.keep or os.path.join(args.build, "bench", "sheet-aims.json")
    with open(keep, "w") as f:
        json.dump(freeze(kept), f)
    print("figures kept in %s (--again %s prints them again)" % (keep, keep))
    return report(kept)


def freeze(kept):
    """The figures with their tuple keys as "what|kind|rows" strings, for JSON."""
    out = dict(kept)
    for name in ("mine", "marks", "inside", "whole"):
        out[name] = {"|".join(str(x) for x in k) if isinstance(k, tuple) else k: v
                     for k, v in kept[name].items()}
    return out


def thaw(kept):
    out = dict(kept)
    for name in ("mine", "marks", "inside", "whole"):
        table = {}
        for k, v in kept[name].items():
            parts = k.split("|")
            table[(parts[0], parts[1], int(parts[2])) if len(parts) == 3 else k] = v
        out[name] = table
    return out


def report(kept):
    """Prints the table and the aims of the figures measured."""
    rows, mine, marks = kept["rows"], kept["mine"], kept["marks"]
    inside, whole, startup = kept["inside"], kept["whole"], kept["startup"]
    (load_before, load_after) = kept["load"]
    print("load average before %s, after %s; processors %s" %
          (" ".join(load_before), " ".join(load_after), kept.get("cpus") or "any"))
    if startup is not None:
        print("LibreOffice: start-up alone (one-cell CSV converted) %.2f s; a process running "
              "the timed jobs %.1f s in all" % (startup, inside["process"]))
    print("%-17s %-4s %6s %8s %8s %7s %7s %7s %8s %8s %8s %8s" %
          ("work", "file", "rows", "wall s", "CPU s", "RSS", "heap", "budget", "copy s",
           "synced s", "LO in s", "LO whole"))
    for what, kind in [("cells", "xlsx"), ("cells", "xls"), ("screen", "xlsx"),
                       ("screen", "xls"), ("save", "xlsx"), ("save", "xls"),
                       ("resave", "xlsx")]:
        for n in rows:
            if (what, kind, n) not in mine:
                continue  # figures kept before the row was measured
            m = mine[(what, kind, n)]
            b = marks.get((what, kind, n))
            lo_in = inside.get((what, kind, n))
            print("%-17s %-4s %6d %8.3f %8.3f %7.1f %7s %7s %8s %8s %8s %8s" %
                  (LABELS[what], kind, n, m["wall"], m["cpu"], m["rss"],
                   fmt(b and b.get("max_bytes_used", 0) / 2**20, "%.1f"),
                   fmt(b and b.get("budget_peak_MiB", b.get("budget_open_MiB")), "%.1f"),
                   fmt(m.get("copy")), fmt(m.get("durable")), fmt(lo_in and lo_in / 1000),
                   fmt(whole.get((what, kind, n)))))
    if marks:
        for n in rows:
            b = marks[("type", "-", n)]
            print("%-17s %-4s %6d p50 %.3f ms, p99 %.3f ms, CPU p99 %.3f ms, heap %s MiB, "
                  "pages read %s" % (LABELS["type"], "-", n, b["p50_ms"], b["p99_ms"],
                                     b["cpu_p99_ms"],
                                     fmt(b.get("max_bytes_used", 0) / 2**20, "%.1f"),
                                     fmt(b.get("pages_read"), "%.0f")))
    print("(wall: the command's, less its PNG for the screen; for the save, the save step "
          "alone; CPU: the whole command's; RSS, MiB: the command's peak; heap and budget, "
          "MiB: ostx_bench's in-process peaks; copy: cp of the file; synced: the file copied and "
          "synced to the disk (dd conv=fsync); LO in: LibreOffice's "
          "job timed inside its running process; LO whole: soffice --convert-to, start-up in)")

    # The aims, at the largest size, and the growth from the fewest rows to the most.
    print()
    small, large = min(rows), max(rows)
    verdicts = []

    def aim(text, met):
        verdicts.append(met)
        print("%-96s %s" % (text, "met" if met else "NOT met"))

    for (what, kind), limit in AIMS.items():
        if (what, kind, large) not in mine:
            continue
        m = mine[(what, kind, large)]
        if what in ("save", "resave"):
            ratio = m["wall"] / m["copy"]
            synced = (", %.2fx the synced copy" % (m["wall"] / m["durable"])
                      if m.get("durable") else "")
            aim("%s .%s at %d rows <= %.1fx a file copy (%.2fx%s)" %
                (LABELS[what], kind, large, limit, ratio, synced), ratio <= limit)
        else:
            aim("%s .%s at %d rows <= %.2f s (%.3f s wall, %.3f s CPU)" %
                (LABELS[what], kind, large, limit, m["wall"], m["cpu"]), m["wall"] <= limit)
    if marks:
        for n in rows:
            b = marks[("type", "-", n)]
            aim("type one number at %d rows: p50 and p99 <= %.0f ms (%.3f, %.3f)" %
                (n, TYPE_AIM_MS, b["p50_ms"], b["p99_ms"]),
                max(b["p50_ms"], b["p99_ms"]) <= TYPE_AIM_MS)
    if small != large:
        for what, kind in AIMS:
            if (what, kind, small) not in mine:
                continue
            x = mine[(what, kind, large)]["wall"] / mine[(what, kind, small)]["wall"]
            aim("%s .%s: %d rows / %d rows time <= %.1fx (%.2fx)" %
                (LABELS[what], kind, large, small, GROWTH_AIM, x), x <= GROWTH_AIM)
        if marks:
            for key in ("p50_ms", "p99_ms"):
                x = marks[("type", "-", large)][key] / marks[("type", "-", small)][key]
                aim("type one number %s: %d rows / %d rows <= %.1fx (%.2fx)" %
                    (key[:3], large, small, GROWTH_AIM, x), x <= GROWTH_AIM)
    limit = BUDGET_MIB + FIXED_MIB
    for what, kind in AIMS:
        if (what, kind, large) not in mine:
            continue
        worst = max(mine[(what, kind, n)]["rss"] for n in rows)
        aim("%s .%s: peak RSS <= budget %.0f + %.0f MiB at every size (largest %.1f)" %
            (LABELS[what], kind, BUDGET_MIB, FIXED_MIB, worst), worst <= limit)
    for key, b in sorted(marks.items()):
        budget = b.get("budget_peak_MiB", b.get("budget_open_MiB"))
        if budget is not None and budget > BUDGET_MIB + 0.01:
            aim("%s .%s at %d rows: cell budget peak %.1f MiB <= %.0f" %
                (LABELS[key[0]], key[1], key[2], budget, BUDGET_MIB), False)
    print("%d of %d aims met" % (verdicts.count(True), len(verdicts)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
