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
    args = parser.parse_args()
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


if __name__ == "__main__":
    main()
