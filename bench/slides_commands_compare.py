#!/usr/bin/python3
"""`ostx ppt info` and `ostx ppt text --outline` on the presentation benchmark decks, and `ostx pptx
slides` and `ostx pptx text --notes` on their .pptx forms, beside LibreOffice's whole-process load
of the same deck, in one run.

Each command runs as a child process through ostx_child_rss (wall time and wait4's peak resident
set): one untimed warm-up, then --runs rounds in which every command runs once, in turn.
LibreOffice converts the deck to ODP under a profile of its own (made by its warm-up); its
start-up is the same conversion of the one-slide deck. The table gives each median, the largest
peak RSS and ostx's time as a share of LibreOffice's load; then the aims (at most 1/20 of the
load, under 30 MiB).

    bench/slides_commands_compare.py [--build build/release] [--runs 5] [--no-lo]

The decks are made first when missing (gen_deck.py, into BUILD/bench/slides/). Build first:
ninja -C build/release ostx ostx_child_rss
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # keep the source folder clean

DECKS = ("deck-1", "deck-50", "deck-500", "deck-1000")


def run_one(launcher, argv, scratch):
    """(seconds, peak RSS in MiB) of one run of argv; exits when argv fails."""
    result = os.path.join(scratch, "result")
    done = subprocess.run([launcher, result] + argv, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    if done.returncode != 0:
        sys.exit("the launcher failed on %s: %s" % (" ".join(argv), done.stderr.decode()))
    with open(result) as f:
        ns, kib, status = (int(x) for x in f.read().split())
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s failed: %s" % (" ".join(argv), done.stderr.decode("utf-8", "replace")))
    return ns / 1e9, kib / 1024


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(os.path.dirname(HERE), "build", "release"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--no-lo", action="store_true", help="leave LibreOffice out")
    args = ap.parse_args()
    ostx = os.path.join(args.build, "tools", "ostx", "ostx")
    launcher = os.path.join(args.build, "bench", "ostx_child_rss")
    for program in (ostx, launcher):
        if not os.access(program, os.X_OK):
            sys.exit("%s is missing: ninja -C %s ostx ostx_child_rss" % (program, args.build))
    folder = os.path.join(args.build, "bench", "slides")
    subprocess.run([sys.executable, os.path.join(HERE, "gen_deck.py"), folder], check=True)

    scratch = tempfile.mkdtemp(prefix="ostx-slides-commands-")
    try:
        profile = "-env:UserInstallation=file://" + os.path.join(scratch, "lo-profile")
        out = os.path.join(scratch, "out")
        commands = []
        for deck in DECKS:
            path = os.path.join(folder, deck + ".ppt")
            commands.append((deck, "ostx ppt info",
                             [ostx, "ppt", "info", path, "--scratch",
                              os.path.join(scratch, "s")]))
            commands.append((deck, "ostx ppt text",
                             [ostx, "ppt", "text", "--outline", path, "--scratch",
                              os.path.join(scratch, "t")]))
            package = os.path.join(folder, deck + ".pptx")
            commands.append((deck, "ostx pptx slides", [ostx, "pptx", "slides", package]))
            commands.append((deck, "ostx pptx text",
                             [ostx, "pptx", "text", "--notes", package]))
            if not args.no_lo:
                commands.append((deck, "soffice odp",
                                 ["soffice", profile, "--headless", "--convert-to", "odp",
                                  "--outdir", out, path]))
                commands.append((deck, "soffice pptx",
                                 ["soffice", profile, "--headless", "--convert-to", "odp",
                                  "--outdir", out, package]))
        results = {(d, n): [] for d, n, _ in commands}
        for _ in range(args.runs + 1):  # the first round warms up and is not counted
            for deck, name, argv in commands:
                results[(deck, name)].append(run_one(launcher, argv, scratch))
        print("%-10s %-16s %12s %10s %12s" % ("deck", "command", "median (s)", "RSS (MiB)",
                                               "of LO load"))
        failed = False
        # Each command beside LibreOffice's load of the same file: the .ppt or the .pptx.
        peer = {"ostx ppt info": "soffice odp", "ostx ppt text": "soffice odp",
                "ostx pptx slides": "soffice pptx", "ostx pptx text": "soffice pptx"}
        for deck in DECKS:
            for name in ("ostx ppt info", "ostx ppt text", "soffice odp", "ostx pptx slides",
                         "ostx pptx text", "soffice pptx"):
                runs = results.get((deck, name))
                if not runs:
                    continue
                lo = results.get((deck, peer.get(name, "")))
                lo_median = statistics.median(t for t, _ in lo[1:]) if lo else None
                median = statistics.median(t for t, _ in runs[1:])
                rss = max(r for _, r in runs[1:])
                share = "%.4f" % (median / lo_median) if lo_median else ""
                print("%-10s %-16s %12.4f %10.1f %12s" % (deck, name, median, rss, share))
                if name.startswith("ostx") and deck == "deck-500":
                    if rss >= 30:
                        failed = True
                        print("  aim missed: %s: %.1f MiB of RSS (aim under 30)" % (name, rss))
                    if lo_median and median > lo_median / 20:
                        failed = True
                        print("  aim missed: %s: %.4f of LibreOffice's load (aim 1/20)" %
                              (name, median / lo_median))
        return 1 if failed else 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
