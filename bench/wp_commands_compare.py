#!/usr/bin/python3
"""Whole commands on the word processor's benchmark documents, side by side in one run.

Every command of COMMANDS that can run here runs on each chosen document as a child process
(through ostx_child_rss, which reports its wall time and wait4's peak resident set): one untimed
warm-up each, then --runs rounds in which every command runs once, in turn, so that whatever
else the machine does weighs on all of them alike. LibreOffice runs under a profile of its own,
made by its warm-up. The table gives each command's median time, its largest peak RSS and its
time as a share of LibreOffice's full load (conversion to PDF) and of its load alone
(conversion to text); then the aims on long.doc.

    bench/wp_commands_compare.py [--build build/rel] [--sizes full] [--runs 5] [--no-lo]

--sizes takes tenth, half and full (long-tenth.doc, long-half.doc, long.doc), comma-separated.
The documents are made first when missing (gen_long_doc.py, into BUILD/bench/wp/). Build first:
ninja -C build/rel ostx ostx_child_rss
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

SIZES = {"tenth": "long-tenth.doc", "half": "long-half.doc", "full": "long.doc"}
LO_FULL = "soffice pdf"
LO_LOAD = "soffice txt"
LO_DOC = "soffice doc"
EDIT_SAVE = "ostx doc edit save"


class Command:
    """One row of the table. argv may use {ostx}, {doc}, {out} (a scratch folder of the
    command's own) and {profile} (LibreOffice's profile URL). A command whose program answers
    "unknown ... command" in its warm-up is reported as not there yet."""

    def __init__(self, name, argv, needs=None, output=None, script=None):
        self.name = name
        self.argv = argv
        self.needs = needs  # a program that must be on PATH
        self.output = output  # the file it must leave in {out}, by the document's stem
        self.script = script  # written to {out}/script.txt ({out} replaced) before any run

    def args(self, ostx, doc, out, profile):
        return [a.format(ostx=ostx, doc=doc, out=out, profile=profile) for a in self.argv]


SOFFICE = ["soffice", "-env:UserInstallation={profile}", "--headless", "--norestore"]

# The commands compared: extend here as the engine grows.
COMMANDS = [
    Command("ostx doc identify", ["{ostx}", "doc", "identify", "{doc}"]),
    Command("ostx doc info", ["{ostx}", "doc", "info", "{doc}"]),
    Command("ostx doc text", ["{ostx}", "doc", "text", "{doc}"]),
    Command("ostx doc layout", ["{ostx}", "doc", "layout", "{doc}"]),
    Command("ostx doc render", ["{ostx}", "doc", "render", "{doc}", "--no-write"]),
    Command("antiword -w 0", ["antiword", "-w", "0", "{doc}"], needs="antiword"),
    Command(LO_LOAD, SOFFICE + ["--convert-to", "txt", "--outdir", "{out}", "{doc}"],
            needs="soffice", output="txt"),
    Command(LO_FULL, SOFFICE + ["--convert-to", "pdf", "--outdir", "{out}", "{doc}"],
            needs="soffice", output="pdf"),
    # Open, type a word at the start, save (as a file of its own, so that every run starts
    # from the same document), close.
    Command(EDIT_SAVE, ["{ostx}", "doc", "edit", "{doc}", "--times", "--script",
                        "{out}/script.txt"],
            script="select 0 0\ntype Word \nsave-as {out}/saved.doc 2 overwrite\n"),
    Command(LO_DOC, SOFFICE + ["--convert-to", "doc", "--outdir", "{out}", "{doc}"],
            needs="soffice", output="doc"),
]


class Aim:
    """An aim on long.doc: `command`'s median at most `share` of LibreOffice's full load (or of
    `peer`'s median when one is named), with a peak RSS under `rss_mib` when given. `command`
    None: not measurable by a whole command yet (`why`)."""

    def __init__(self, text, command, share=None, peer=None, rss_mib=None, why=None):
        self.text = text
        self.command = command
        self.share = share
        self.peer = peer
        self.rss_mib = rss_mib
        self.why = why


# The project's aims. The layout and editing commands come with the layout and editing work;
# each aim names its command here once that exists.
AIMS = [
    Aim("all pages laid out in at most 1/10 of LibreOffice's full load, under 30 MiB peak RSS",
        "ostx doc layout", share=0.1, rss_mib=30.0),
    Aim("first screen drawn in at most 1/100 of LibreOffice's full load, under 30 MiB peak RSS",
        "ostx doc render", share=0.01, rss_mib=30.0),
    Aim("one keystroke to its screen update under 5 ms median", None,
        why="no command edits a document yet"),
    Aim("`ostx doc text` at least as fast as `antiword -w 0`, under 30 MiB peak RSS",
        "ostx doc text", share=1.0, peer="antiword -w 0", rss_mib=30.0),
    Aim("opening, typing a word and saving in at most 1/10 of LibreOffice's conversion to "
        ".doc, under 30 MiB peak RSS", EDIT_SAVE, share=0.1, peer=LO_DOC, rss_mib=30.0),
]


def make_docs(build, names):
    folder = os.path.join(build, "bench", "wp")
    if any(not os.path.exists(os.path.join(folder, n)) for n in names):
        subprocess.run([sys.executable, os.path.join(HERE, "gen_long_doc.py"), folder],
                       check=True)
    return folder


def run_one(launcher, argv, scratch):
    """(seconds, peak RSS in MiB, exit status, stderr) of one run of argv."""
    result = os.path.join(scratch, "result")
    err = os.path.join(scratch, "stderr")
    with open(err, "wb") as e:
        done = subprocess.run([launcher, result] + argv, stdout=subprocess.DEVNULL, stderr=e)
    with open(err, "rb") as e:
        text = e.read().decode("utf-8", "replace")
    if done.returncode != 0:
        sys.exit("the launcher failed on %s: %s" % (" ".join(argv), text))
    with open(result) as f:
        ns, kib, status = (int(x) for x in f.read().split())
    return ns / 1e9, kib / 1024, os.waitstatus_to_exitcode(status), text


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(os.path.dirname(HERE), "build", "rel"))
    ap.add_argument("--sizes", default="full")
    ap.add_argument("--runs", type=int, default=5, help="timed runs of each command (median)")
    ap.add_argument("--no-lo", action="store_true", help="skip LibreOffice")
    args = ap.parse_args()

    sizes = [s.strip() for s in args.sizes.split(",") if s.strip()]
    for s in sizes:
        if s not in SIZES:
            sys.exit("unknown size %s (one of %s)" % (s, ", ".join(SIZES)))
    ostx = os.path.join(args.build, "tools", "ostx", "ostx")
    launcher = os.path.join(args.build, "bench", "ostx_child_rss")
    for program in (ostx, launcher):
        if not os.access(program, os.X_OK):
            sys.exit("%s is missing: ninja -C %s ostx ostx_child_rss" % (program, args.build))
    folder = make_docs(args.build, [SIZES[s] for s in sizes])

    scratch = tempfile.mkdtemp(prefix="ostx-wp-commands-")
    try:
        profile = "file://" + os.path.join(scratch, "lo-profile")
        table = {}  # (size, command name) -> (times, rss) or a reason it did not run
        for s in sizes:
            doc = os.path.join(folder, SIZES[s])
            stem = os.path.splitext(SIZES[s])[0]
            ready = []
            for c in COMMANDS:
                if c.needs and shutil.which(c.needs) is None:
                    table[(s, c.name)] = "no %s here" % c.needs
                    continue
                if c.needs == "soffice" and args.no_lo:
                    table[(s, c.name)] = "--no-lo"
                    continue
                out = os.path.join(scratch, "out", c.name.replace(" ", "_"))
                os.makedirs(out, exist_ok=True)
                argv = c.args(ostx, doc, out, profile)
                if c.script is not None:
                    with open(os.path.join(out, "script.txt"), "w") as f:
                        f.write(c.script.replace("{out}", out))
                _, _, code, err = run_one(launcher, argv, scratch)  # the untimed warm-up
                if code != 0 and "unknown" in err and "command" in err:
                    table[(s, c.name)] = "not there yet"
                    continue
                if code != 0:
                    # Reported in its row; the other commands still run.
                    first = (err.strip().splitlines() or [""])[0]
                    table[(s, c.name)] = "failed (exit %d) %s" % (code, first[:60])
                    continue
                if c.output and not os.path.exists(os.path.join(out, stem + "." + c.output)):
                    sys.exit("%s left no %s.%s: %s" % (c.name, stem, c.output, err.strip()))
                ready.append((c, argv))
                table[(s, c.name)] = ([], [])
            for _ in range(args.runs):
                for c, argv in ready:
                    seconds, rss, code, err = run_one(launcher, argv, scratch)
                    if code != 0:
                        sys.exit("%s failed (exit %d): %s" % (" ".join(argv), code, err.strip()))
                    table[(s, c.name)][0].append(seconds)
                    table[(s, c.name)][1].append(rss)
            print("%s: done" % SIZES[s], flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    def median(s, name):
        row = table.get((s, name))
        return statistics.median(row[0]) if isinstance(row, tuple) else None

    def peak(s, name):
        row = table.get((s, name))
        return max(row[1]) if isinstance(row, tuple) else None

    print()
    print("%d timed runs each after one untimed; median wall time, largest peak RSS" % args.runs)
    print("%-15s %-20s %10s %9s %10s %10s" %
          ("document", "command", "median ms", "RSS MiB", "/ LO pdf", "/ LO txt"))
    for s in sizes:
        full, load = median(s, LO_FULL), median(s, LO_LOAD)
        for c in COMMANDS:
            row = table[(s, c.name)]
            if not isinstance(row, tuple):
                print("%-15s %-20s %s" % (SIZES[s], c.name, row))
                continue
            t = median(s, c.name)
            print("%-15s %-20s %10.1f %9.1f %10s %10s" %
                  (SIZES[s], c.name, t * 1000, peak(s, c.name),
                   "%.4f" % (t / full) if full else "-", "%.4f" % (t / load) if load else "-"))

    print()
    print("Aims on long.doc:")
    for aim in AIMS:
        if aim.command is None:
            print("  %s: not measurable yet (%s)" % (aim.text, aim.why))
            continue
        if "full" not in sizes:
            print("  %s: not run (add full to --sizes)" % aim.text)
            continue
        t, rss = median("full", aim.command), peak("full", aim.command)
        base = median("full", aim.peer or LO_FULL)
        if t is None or base is None:
            print("  %s: not measurable yet (%s or its peer did not run)" % (aim.text,
                                                                            aim.command))
            continue
        ok = t <= aim.share * base and (aim.rss_mib is None or rss < aim.rss_mib)
        print("  %s: %.1f ms against %.1f ms (%.3f), %.1f MiB: %s" %
              (aim.text, t * 1000, base * 1000, t / base, rss, "met" if ok else "not met"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
