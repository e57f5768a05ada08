#!/usr/bin/python3
"""Whole spreadsheet commands on the workload, side by side with LibreOffice and gnumeric in one
run.

The workload (gen_sheet_workload.py: a header row, then an id, 17 numbers, =SUM and =AVERAGE a
row; 20 columns) is made at benchmark time at 12,500, 25,000 and 50,001 rows as .xlsx, and as
.xls converted by LibreOffice (gen_sheet_workload_xls.py); both are kept in BUILD/bench/workload/.
Every command runs as a child of ostx_child_rss (wall time and peak resident set): one untimed
warm-up each (which also makes LibreOffice's profile), then --runs rounds in which every command
runs once in turn; the table gives medians of time, the largest peak RSS, and the ratio to
LibreOffice's command on the same file. LibreOffice's start-up alone (a one-cell workbook
converted) is reported beside, not subtracted.

- ostx sheet render FILE OUT.png --times: open (reading, the dependency list and the
  recalculation) and the first 1024x768 screen; the steps it prints are given as medians too.
- soffice --headless --convert-to csv; ssconvert FILE OUT.csv: the peers' loads of the file.
- ostx sheet edit --times COPY select B2 type 1 save (.xls): open, one cell typed, saved; beside
  soffice --headless --convert-to xls (load and save).

    bench/sheet_commands_compare.py [--build build/rel] [--rows 12500,25000,50001] [--runs 3]

Build first: ninja -C build/rel ostx ostx_child_rss

With --grid it runs the spreadsheet grid instead (ostx_grid_scroll: open to the first frame with
its tiles drawn, then a scroll from top to bottom and back in page steps at 1920 x 1080 points,
the first row frozen) at each of --scales, beside soffice --convert-to csv of the same file:

    bench/sheet_commands_compare.py --build build/release --grid [--scales 1,2] [--max-steps N]

Build first: ninja -C build/release ostx_grid_scroll ostx_child_rss
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
RATIO_AIM = 0.1
RSS_AIM_MIB = 48.0
# The grid's aims: open to the first frame and peak RSS at most this share of LibreOffice's load,
# frame times, tiles drawn after a step, RSS growth from the fewest rows to the most, refills.
GRID_SHARE_AIM = 0.5
GRID_FRAME_MEDIAN_AIM_MS = 4.0
GRID_FRAME_P99_AIM_MS = 16.0
GRID_TILES_AIM_MS = 100.0
GRID_RSS_GROWTH_AIM = 1.15
GRID_REFILLS_AIM = 1.0


def run_one(launcher, argv, scratch):
    """(seconds, peak RSS in MiB, exit status, stderr) of one run of argv."""
    result = os.path.join(scratch, "result")
    with open(os.path.join(scratch, "stderr"), "wb") as e:
        done = subprocess.run([launcher, result] + argv, stdout=subprocess.DEVNULL, stderr=e)
    with open(os.path.join(scratch, "stderr"), "rb") as e:
        text = e.read().decode("utf-8", "replace")
    if done.returncode != 0:
        sys.exit("the launcher failed on %s: %s" % (" ".join(argv), text))
    with open(result) as f:
        ns, kib, status = (int(x) for x in f.read().split())
    return ns / 1e9, kib / 1024, os.waitstatus_to_exitcode(status), text


def steps(text):
    """{step: milliseconds} of the "time<TAB>STEP<TAB>MS" lines of --times."""
    out = {}
    for line in text.splitlines():
        fields = line.split("\t")
        if len(fields) == 3 and fields[0] == "time":
            out[fields[1]] = float(fields[2])
    return out


def workloads(build, rows):
    folder = os.path.join(build, "bench", "workload")
    os.makedirs(folder, exist_ok=True)
    made = {}
    for n in rows:
        xlsx = os.path.join(folder, "workload-%d.xlsx" % n)
        if not os.path.exists(xlsx):
            subprocess.run([sys.executable, os.path.join(HERE, "gen_sheet_workload.py"), str(n),
                            xlsx + ".part.xlsx"], check=True)
            os.replace(xlsx + ".part.xlsx", xlsx)
        subprocess.run([sys.executable, os.path.join(HERE, "gen_sheet_workload_xls.py"), folder,
                        str(n)], check=True, stdout=subprocess.DEVNULL)
        made[n] = (xlsx, os.path.join(folder, "workload-%d.xls" % n))
    return made


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/rel")
    parser.add_argument("--rows", default="12500,25000,50001")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--grid", action="store_true",
                        help="the spreadsheet grid's open and scroll beside LibreOffice's load")
    parser.add_argument("--scales", default="1,2", help="display scales of the grid runs")
    parser.add_argument("--max-steps", type=int, default=0,
                        help="page steps each way at most (0: down to the last used row)")
    args = parser.parse_args()
    if args.grid:
        grid_main(args)
        return
    ostx = os.path.join(args.build, "tools", "ostx", "ostx")
    launcher = os.path.join(args.build, "bench", "ostx_child_rss")
    for program in (ostx, launcher):
        if not os.path.exists(program):
            sys.exit("%s is missing: ninja -C %s ostx ostx_child_rss" % (program, args.build))
    rows = [int(r) for r in args.rows.split(",")]
    files = workloads(args.build, rows)
    scratch = tempfile.mkdtemp(prefix="sheet-commands-")
    profile = "file://" + os.path.join(scratch, "profile")
    lo = ["soffice", "-env:UserInstallation=" + profile, "--headless", "--norestore"]
    out = os.path.join(scratch, "out")
    os.makedirs(out)
    tiny = os.path.join(scratch, "tiny.xlsx")
    subprocess.run([sys.executable, os.path.join(HERE, "gen_sheet_workload.py"), "2", tiny],
                   check=True)

    # (name, file kind, argv maker, peer name); a maker gets the file and returns argv.
    def copy_of(path):
        target = os.path.join(out, "edit" + os.path.splitext(path)[1])
        shutil.copyfile(path, target)
        return target

    commands = [
        ("ostx render", "xlsx",
         lambda f: [ostx, "sheet", "render", f, os.path.join(out, "s.png"), "--times"],
         "soffice csv"),
        ("soffice csv", "xlsx", lambda f: lo + ["--convert-to", "csv", "--outdir", out, f], None),
        ("ssconvert csv", "xlsx",
         lambda f: ["ssconvert", f, os.path.join(out, "g.csv")], "soffice csv"),
        ("ostx render", "xls",
         lambda f: [ostx, "sheet", "render", f, os.path.join(out, "s.png"), "--times"],
         "soffice csv"),
        ("soffice csv", "xls", lambda f: lo + ["--convert-to", "csv", "--outdir", out, f], None),
        ("ssconvert csv", "xls",
         lambda f: ["ssconvert", f, os.path.join(out, "g.csv")], "soffice csv"),
        ("ostx edit save", "xls",
         lambda f: [ostx, "sheet", "edit", "--times", copy_of(f), "select", "B2", "type", "1",
                    "save"], "soffice xls"),
        ("soffice xls", "xls",
         lambda f: lo + ["--convert-to", "xls", "--outdir", os.path.join(out, "x"), f], None),
    ]
    have_ssconvert = shutil.which("ssconvert") is not None
    # Warm-up: LibreOffice's profile, the page cache.
    run_one(launcher, lo + ["--convert-to", "csv", "--outdir", out, tiny], scratch)
    startup = []
    times, rss, printed, failed = {}, {}, {}, {}
    plan = [(n, name, kind, make, peer) for n in rows for name, kind, make, peer in commands
            if have_ssconvert or not name.startswith("ssconvert")]
    for n, name, kind, make, _ in plan:
        run_one(launcher, make(files[n][0 if kind == "xlsx" else 1]), scratch)  # warm-up
    for _ in range(args.runs):
        startup.append(run_one(launcher, lo + ["--convert-to", "csv", "--outdir", out, tiny],
                               scratch)[0])
        for n, name, kind, make, _ in plan:
            seconds, mib, status, err = run_one(launcher,
                                                make(files[n][0 if kind == "xlsx" else 1]),
                                                scratch)
            key = (n, name, kind)
            if status != 0:
                # Reported in the table; the other commands still run.
                failed[key] = err.strip().splitlines()[-1] if err.strip() else "status %d" % status
                continue
            times.setdefault(key, []).append(seconds)
            rss[key] = max(rss.get(key, 0), mib)
            for step, ms in steps(err).items():
                printed.setdefault(key, {}).setdefault(step, []).append(ms)
    shutil.rmtree(scratch, ignore_errors=True)

    print("LibreOffice start-up alone (a one-row workbook to CSV): median %.3f s" %
          statistics.median(startup))
    print("%-8s %-5s %-15s %9s %9s %8s  %s" % ("rows", "file", "command", "median s", "peak MiB",
                                             "ratio", "steps (median ms)"))
    for n, name, kind, make, peer in plan:
        key = (n, name, kind)
        if key not in times:
            print("%-8d %-5s %-15s failed: %s" % (n, kind, name, failed.get(key, "")))
            continue
        median = statistics.median(times[key])
        ratio = ""
        if peer and (n, peer, kind) in times:
            ratio = "%.3f" % (median / statistics.median(times[(n, peer, kind)]))
        detail = ", ".join("%s %.1f" % (s, statistics.median(v))
                           for s, v in printed.get(key, {}).items())
        print("%-8d %-5s %-15s %9.3f %9.1f %8s  %s" % (n, kind, name, median, rss[key], ratio,
                                                      detail))
    print("aims: ostx at most %.0f%% of LibreOffice's time, peak RSS at most %.0f MiB" %
          (RATIO_AIM * 100, RSS_AIM_MIB))


def grid_main(args):
    """The grid program at every size, kind and scale beside LibreOffice's csv load."""
    program = os.path.join(args.build, "bench", "ostx_grid_scroll")
    launcher = os.path.join(args.build, "bench", "ostx_child_rss")
    for path in (program, launcher):
        if not os.path.exists(path):
            sys.exit("%s is missing: ninja -C %s ostx_grid_scroll ostx_child_rss" %
                     (path, args.build))
    rows = [int(r) for r in args.rows.split(",")]
    scales = [s.strip() for s in args.scales.split(",") if s.strip()]
    files = workloads(args.build, rows)
    scratch = tempfile.mkdtemp(prefix="sheet-grid-")
    profile = "file://" + os.path.join(scratch, "profile")
    lo = ["soffice", "-env:UserInstallation=" + profile, "--headless", "--norestore"]
    out = os.path.join(scratch, "out")
    os.makedirs(out)

    def grid(scale):
        extra = ["--max-steps", str(args.max_steps)] if args.max_steps > 0 else []
        return lambda f: ["/usr/bin/env", "OSTX_TEST_SCALE_FACTOR=" + scale,
                          "QT_QPA_PLATFORM=offscreen", program, f] + extra

    commands = [("grid s" + s, grid(s)) for s in scales]
    commands.append(("soffice csv", lambda f: lo + ["--convert-to", "csv", "--outdir", out, f]))
    plan = [(n, kind, name, make) for n in rows for kind in ("xlsx", "xls")
            for name, make in commands]
    # Warm-up: LibreOffice's profile and the page cache, each file once (the grid runs are
    # long and read the same files).
    for n, kind, name, make in plan:
        if name == "soffice csv":
            run_one(launcher, make(files[n][0 if kind == "xlsx" else 1]), scratch)
    times, rss, printed, failed = {}, {}, {}, {}
    for _ in range(args.runs):
        for n, kind, name, make in plan:
            seconds, mib, status, err = run_one(launcher,
                                                make(files[n][0 if kind == "xlsx" else 1]),
                                                scratch)
            key = (n, kind, name)
            if status != 0:
                failed[key] = err.strip().splitlines()[-1] if err.strip() else "status %d" % status
                continue
            times.setdefault(key, []).append(seconds)
            rss[key] = max(rss.get(key, 0), mib)
            for step, value in steps(err).items():
                printed.setdefault(key, {}).setdefault(step, []).append(value)
    shutil.rmtree(scratch, ignore_errors=True)

    def figure(key, name):
        values = printed.get(key, {}).get(name)
        return statistics.median(values) if values else None

    shown = ("first_frame_ms", "open_ms", "frame_median_ms", "frame_p99_ms", "tiles_median_ms",
             "tiles_p99_ms", "tiles_max_ms", "tiles_late", "steps", "row_header_refills",
             "header_refills", "refills_per_10k_px")
    print("%-6s %-5s %-12s %9s %9s %7s %7s  %s" % ("rows", "file", "command", "median s",
                                                  "peak MiB", "t/LO", "rss/LO",
                                                  "figures (medians of the runs)"))
    for n, kind, name, _ in plan:
        key = (n, kind, name)
        if key not in times:
            print("%-6d %-5s %-12s failed: %s" % (n, kind, name, failed.get(key, "")))
            continue
        peer = (n, kind, "soffice csv")
        share = rss_share = ""
        first = figure(key, "first_frame_ms")
        if name != "soffice csv" and peer in times:
            if first is not None:
                share = "%.3f" % (first / 1000 / statistics.median(times[peer]))
            rss_share = "%.3f" % (rss[key] / rss[peer])
        detail = ", ".join("%s %g" % (s, round(figure(key, s), 2)) for s in shown
                           if figure(key, s) is not None)
        print("%-6d %-5s %-12s %9.3f %9.1f %7s %7s  %s" % (n, kind, name,
                                                          statistics.median(times[key]),
                                                          rss[key], share, rss_share, detail))

    # The aims, each checked on every run that has the figure.
    def check(label, results):
        results = [r for r in results if r is not None]
        if not results:
            print("aim %-58s no figures" % label)
            return
        print("aim %-58s %s" % (label, "met" if all(results) else
                                "missed in %d of %d" % (results.count(False), len(results))))

    grid_keys = [k for k in times if k[2] != "soffice csv"]
    scale1 = [k for k in grid_keys if k[2] == "grid s1"]

    def time_share_met(key):
        peer = (key[0], key[1], "soffice csv")
        first = figure(key, "first_frame_ms")
        if first is None or peer not in times:
            return None
        return first <= GRID_SHARE_AIM * statistics.median(times[peer]) * 1000

    def rss_share_met(key):
        peer = (key[0], key[1], "soffice csv")
        return None if peer not in rss else rss[key] <= GRID_SHARE_AIM * rss[peer]

    check("open to first frame <= 1/2 of LibreOffice's load",
          [time_share_met(k) for k in grid_keys])
    check("frame median < %g ms" % GRID_FRAME_MEDIAN_AIM_MS,
          [None if figure(k, "frame_median_ms") is None else
           figure(k, "frame_median_ms") < GRID_FRAME_MEDIAN_AIM_MS for k in grid_keys])
    check("frame p99 < %g ms" % GRID_FRAME_P99_AIM_MS,
          [None if figure(k, "frame_p99_ms") is None else
           figure(k, "frame_p99_ms") < GRID_FRAME_P99_AIM_MS for k in grid_keys])
    check("every step's new tiles drawn within %g ms (scale 1)" % GRID_TILES_AIM_MS,
          [None if figure(k, "tiles_late") is None else figure(k, "tiles_late") == 0
           for k in scale1])
    check("peak RSS <= 1/2 of LibreOffice's (scale 1)",
          [rss_share_met(k) for k in scale1])
    growth = []
    for kind in ("xlsx", "xls"):
        small, large = (min(rows), kind, "grid s1"), (max(rows), kind, "grid s1")
        if small in rss and large in rss and small != large:
            growth.append(rss[large] <= GRID_RSS_GROWTH_AIM * rss[small])
            print("    peak RSS %s at %d rows / at %d rows: %.3f" %
                  (kind, max(rows), min(rows), rss[large] / rss[small]))
    check("peak RSS at the most rows <= %g x the fewest (scale 1)" % GRID_RSS_GROWTH_AIM, growth)
    check("header refills <= %g per 10,000 pixels scrolled" % GRID_REFILLS_AIM,
          [None if figure(k, "refills_per_10k_px") is None else
           figure(k, "refills_per_10k_px") <= GRID_REFILLS_AIM for k in grid_keys])


if __name__ == "__main__":
    main()
