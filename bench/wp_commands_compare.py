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
                                 [--only NAME,NAME...]

--only runs only the commands whose names are given (e.g. --only "ostrane first paint,soffice
txt" for the application's first screen beside LibreOffice's load).

--sizes takes tenth, half and full (long-tenth.doc, long-half.doc, long.doc), comma-separated.
The documents are made first when missing (gen_long_doc.py, into BUILD/bench/wp/). The .docx
commands run on the same text saved as .docx (long-tenth.docx, ...), which `ninja
wp_bench_docx` makes with LibreOffice; without them their rows say so. Build first:
ninja -C build/rel ostx ostx_child_rss (and ostrane for its first-paint rows)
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
EDIT_COPY_RTF = "ostx doc edit copy rtf"
EDIT_SAVE_DOCX = "ostx doc edit type+save docx"
LO_DOCX = "soffice docx"
LO_RTF = "soffice rtf"
OSTRANE_FIRST_PAINT = "ostrane first paint"


class Command:
    """One row of the table. argv may use {ostx}, {doc}, {out} (a scratch folder of the
    command's own) and {profile} (LibreOffice's profile URL). A command whose program answers
    "unknown ... command" in its warm-up is reported as not there yet."""

    def __init__(self, name, argv, needs=None, output=None, script=None, kinds=("doc",)):
        self.name = name
        self.kinds = kinds  # the document kinds it runs on: "doc", "docx"
        self.argv = argv
        self.needs = needs  # a program that must be on PATH
        self.output = output  # the file it must leave in {out}, by the document's stem
        self.script = script  # written to {out}/script.txt ({out} replaced) before any run

    def args(self, ostx, doc, out, profile, ostrane=""):
        return [a.format(ostx=ostx, doc=doc, out=out, profile=profile, ostrane=ostrane)
                for a in self.argv]


SOFFICE = ["soffice", "-env:UserInstallation={profile}", "--headless", "--norestore"]

# The commands compared: extend here as the engine grows.
COMMANDS = [
    Command("ostx doc identify", ["{ostx}", "doc", "identify", "{doc}"]),
    Command("ostx doc info", ["{ostx}", "doc", "info", "{doc}"]),
    Command("ostx doc text", ["{ostx}", "doc", "text", "{doc}"]),
    # The reading commands run on both forms: the .doc beside each .docx is its twin.
    Command("ostx doc layout", ["{ostx}", "doc", "layout", "{doc}"], kinds=("doc", "docx")),
    Command("ostx doc render", ["{ostx}", "doc", "render", "{doc}", "--no-write"],
            kinds=("doc", "docx")),
    Command("ostx doc type 1000", ["{ostx}", "doc", "type", "{doc}", "1000"],
            kinds=("doc", "docx")),
    Command("antiword -w 0", ["antiword", "-w", "0", "{doc}"], needs="antiword"),
    # The application on the file until the word screen's first screen is painted (offscreen,
    # a first start on a fresh home each run: a document left open by the previous run would
    # be offered for recovery first); it prints first-paint-ms and quits, or its row says it
    # timed out.
    Command(OSTRANE_FIRST_PAINT, ["timeout", "120", "env", "QT_QPA_PLATFORM=offscreen", "sh",
                                  "-c", 'rm -rf "$1" && exec "$2" --home "$1" '
                                  '--exit-after-first-paint "$3"', "sh", "{out}/home",
                                  "{ostrane}", "{doc}"],
            kinds=("doc", "docx")),
    Command("ostx docx text", ["{ostx}", "docx", "text", "{doc}", "--story", "main"],
            kinds=("docx",)),
    Command(LO_LOAD, SOFFICE + ["--convert-to", "txt", "--outdir", "{out}", "{doc}"],
            needs="soffice", output="txt", kinds=("doc", "docx")),
    Command(LO_FULL, SOFFICE + ["--convert-to", "pdf", "--outdir", "{out}", "{doc}"],
            needs="soffice", output="pdf", kinds=("doc", "docx")),
    # Open, type a word at the start, save (as a file of its own, so that every run starts
    # from the same document), close.
    Command(EDIT_SAVE, ["{ostx}", "doc", "edit", "{doc}", "--times", "--print", "none",
                        "--script", "{out}/script.txt"],
            script="select 0 0\ntype Word \nsave-as {out}/saved.doc 2 overwrite\n"),
    Command(LO_DOC, SOFFICE + ["--convert-to", "doc", "--outdir", "{out}", "{doc}"],
            needs="soffice", output="doc"),
    # The same on the package: a character typed at the start, saved as a package of its own.
    Command(EDIT_SAVE_DOCX, ["{ostx}", "doc", "edit", "{doc}", "--times", "--print", "none",
                             "--script", "{out}/script.txt"],
            script="select 0 0\ntype x\nsave-as {out}/saved.docx 1 overwrite\n",
            kinds=("docx",)),
    Command(LO_DOCX, SOFFICE + ["--convert-to", "docx", "--outdir", "{out}", "{doc}"],
            needs="soffice", output="docx", kinds=("docx",)),
    # Open, select the whole main text (a selection past the end is read up to it), copy it
    # into an RTF clipboard file, close.
    Command(EDIT_COPY_RTF, ["{ostx}", "doc", "edit", "{doc}", "--print", "none",
                            "--script", "{out}/script.txt"],
            script="select 0 4000000000\ncopy rtf {out}/copy.rtf\n"),
    Command(LO_RTF, SOFFICE + ["--convert-to", "rtf", "--outdir", "{out}", "{doc}"],
            needs="soffice", output="rtf"),
]


class Aim:
    """An aim on long.doc: `command`'s median at most `share` of LibreOffice's full load (or of
    `peer`'s median when one is named), with a peak RSS under `rss_mib` when given. `command`
    None: not measurable by a whole command yet (`why`)."""

    def __init__(self, text, command, share=None, peer=None, rss_mib=None, why=None,
                 reported=None, limit=None, kind="doc", rss_share=None, growth_mib=None):
        self.text = text
        self.kind = kind  # measured on long.doc or long.docx
        # A figure the command prints itself ("NAME VALUE" lines): its median over the runs
        # must be at most `limit`.
        self.reported = reported
        self.limit = limit
        self.command = command
        self.share = share
        self.peer = peer
        self.rss_mib = rss_mib
        # The peak RSS at most this share of the peer's, and growing by less than growth_mib
        # from the tenth to the full document (when both sizes ran).
        self.rss_share = rss_share
        self.growth_mib = growth_mib
        self.why = why


# The project's aims, each with the command that measures it.
AIMS = [
    Aim("all pages laid out in at most 1/10 of LibreOffice's full load, under 30 MiB peak RSS",
        "ostx doc layout", share=0.1, rss_mib=30.0),
    Aim("first screen drawn in at most 1/100 of LibreOffice's full load, under 30 MiB peak RSS",
        "ostx doc render", share=0.01, rss_mib=30.0),
    Aim("one keystroke to its screen update under 5 ms median", "ostx doc type 1000",
        reported="median_ms", limit=5.0),
    Aim("`ostx doc text` at least as fast as `antiword -w 0`, under 30 MiB peak RSS",
        "ostx doc text", share=1.0, peer="antiword -w 0", rss_mib=30.0),
    Aim("opening, typing a word and saving in at most 1/10 of LibreOffice's conversion to "
        ".doc, under 30 MiB peak RSS", EDIT_SAVE, share=0.1, peer=LO_DOC, rss_mib=30.0),
    Aim("long.docx: all pages laid out in at most 1/10 of LibreOffice's full load of it, under "
        "30 MiB peak RSS", "ostx doc layout", share=0.1, rss_mib=30.0, kind="docx"),
    Aim("long.docx: first screen drawn in at most 1/100 of LibreOffice's full load of it, under "
        "30 MiB peak RSS", "ostx doc render", share=0.01, rss_mib=30.0, kind="docx"),
    Aim("`ostx docx text` of long.docx in at most 1/20 of LibreOffice's conversion of it to "
        "text, under 30 MiB peak RSS", "ostx docx text", share=0.05, peer=LO_LOAD, rss_mib=30.0,
        kind="docx"),
    Aim("long.docx: one keystroke to its screen update under 5 ms at the 99th percentile",
        "ostx doc type 1000", reported="p99_ms", limit=5.0, kind="docx"),
    Aim("long.docx: opening, typing a character and saving in at most 1/10 of LibreOffice's "
        "load and save of it, under 30 MiB peak RSS", EDIT_SAVE_DOCX, share=0.1, peer=LO_DOCX,
        rss_mib=30.0, kind="docx"),
    Aim("selecting all and copying it to an RTF file in at most 1/10 of LibreOffice's "
        "conversion to RTF, under 30 MiB peak RSS", EDIT_COPY_RTF, share=0.1, peer=LO_RTF,
        rss_mib=30.0),
    Aim("`ostrane` to its first painted screen in at most 1/10 of LibreOffice's load of the "
        "file (conversion to text), peak RSS under a third of its, growing under 10 MiB from "
        "the tenth", OSTRANE_FIRST_PAINT, share=0.1, peer=LO_LOAD, rss_share=1 / 3,
        growth_mib=10.0),
    Aim("long.docx: `ostrane` to its first painted screen in at most 1/10 of LibreOffice's "
        "load of it (conversion to text), peak RSS under a third of its, growing under 10 MiB "
        "from the tenth", OSTRANE_FIRST_PAINT, share=0.1, peer=LO_LOAD, kind="docx",
        rss_share=1 / 3, growth_mib=10.0),
]


def document_name(size, kind):
    """The benchmark document of a size in a kind: long.doc, long.docx, ..."""
    return os.path.splitext(SIZES[size])[0] + "." + kind


def make_docs(build, names):
    folder = os.path.join(build, "bench", "wp")
    if any(not os.path.exists(os.path.join(folder, n)) for n in names):
        subprocess.run([sys.executable, os.path.join(HERE, "gen_long_doc.py"), folder],
                       check=True)
    return folder


def run_one(launcher, argv, scratch):
    """(seconds, peak RSS in MiB, exit status, stderr, stdout) of one run of argv."""
    result = os.path.join(scratch, "result")
    err = os.path.join(scratch, "stderr")
    out = os.path.join(scratch, "stdout")
    with open(err, "wb") as e, open(out, "wb") as o:
        done = subprocess.run([launcher, result] + argv, stdout=o, stderr=e)
    with open(err, "rb") as e:
        text = e.read().decode("utf-8", "replace")
    with open(out, "rb") as o:
        printed = o.read().decode("utf-8", "replace")
    if done.returncode != 0:
        sys.exit("the launcher failed on %s: %s" % (" ".join(argv), text))
    with open(result) as f:
        ns, kib, status = (int(x) for x in f.read().split())
    return ns / 1e9, kib / 1024, os.waitstatus_to_exitcode(status), text, printed


def reported_value(printed, name):
    """The number of the "NAME VALUE" line of a command's output, or None."""
    for line in printed.splitlines():
        words = line.split()
        if len(words) == 2 and words[0] == name:
            try:
                return float(words[1])
            except ValueError:
                return None
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(os.path.dirname(HERE), "build", "rel"))
    ap.add_argument("--sizes", default="full")
    ap.add_argument("--runs", type=int, default=5, help="timed runs of each command (median)")
    ap.add_argument("--no-lo", action="store_true", help="skip LibreOffice")
    ap.add_argument("--only", default="", help="comma-separated command names to run")
    args = ap.parse_args()
    only = {n.strip() for n in args.only.split(",") if n.strip()}
    unknown = only - {c.name for c in COMMANDS}
    if unknown:
        sys.exit("unknown command %s" % ", ".join(sorted(unknown)))

    sizes = [s.strip() for s in args.sizes.split(",") if s.strip()]
    for s in sizes:
        if s not in SIZES:
            sys.exit("unknown size %s (one of %s)" % (s, ", ".join(SIZES)))
    ostx = os.path.join(args.build, "tools", "ostx", "ostx")
    launcher = os.path.join(args.build, "bench", "ostx_child_rss")
    # Its rows say "failed" when it is not built (ninja ostrane).
    ostrane = os.path.join(args.build, "app", "ostrane", "ostrane")
    for program in (ostx, launcher):
        if not os.access(program, os.X_OK):
            sys.exit("%s is missing: ninja -C %s ostx ostx_child_rss" % (program, args.build))
    folder = make_docs(args.build, [SIZES[s] for s in sizes])

    scratch = tempfile.mkdtemp(prefix="ostx-wp-commands-")
    try:
        profile = "file://" + os.path.join(scratch, "lo-profile")
        table = {}  # (document, command name) -> (times, rss) or a reason it did not run
        printed = {}  # (document, command name) -> the outputs of its timed runs
        for s, kind in ((s, k) for s in sizes for k in ("doc", "docx")):
            name = document_name(s, kind)
            doc = os.path.join(folder, name)
            stem = os.path.splitext(name)[0]
            ready = []
            for c in COMMANDS:
                if kind not in c.kinds:
                    continue
                if only and c.name not in only:
                    table[(name, c.name)] = "not asked for (--only)"
                    continue
                if not os.path.exists(doc):
                    table[(name, c.name)] = "no %s (ninja -C %s wp_bench_docx)" % (name,
                                                                                 args.build)
                    continue
                if c.needs and shutil.which(c.needs) is None:
                    table[(name, c.name)] = "no %s here" % c.needs
                    continue
                if c.needs == "soffice" and args.no_lo:
                    table[(name, c.name)] = "--no-lo"
                    continue
                out = os.path.join(scratch, "out", kind, c.name.replace(" ", "_"))
                os.makedirs(out, exist_ok=True)
                argv = c.args(ostx, doc, out, profile, ostrane)
                if c.script is not None:
                    with open(os.path.join(out, "script.txt"), "w") as f:
                        f.write(c.script.replace("{out}", out))
                _, _, code, err, _ = run_one(launcher, argv, scratch)  # the untimed warm-up
                if code != 0 and "unknown" in err and "command" in err:
                    table[(name, c.name)] = "not there yet"
                    continue
                if code != 0:
                    # Reported in its row; the other commands still run.
                    first = (err.strip().splitlines() or [""])[0]
                    table[(name, c.name)] = "failed (exit %d) %s" % (code, first[:60])
                    continue
                if c.output and not os.path.exists(os.path.join(out, stem + "." + c.output)):
                    sys.exit("%s left no %s.%s: %s" % (c.name, stem, c.output, err.strip()))
                ready.append((c, argv))
                table[(name, c.name)] = ([], [])
            for _ in range(args.runs):
                for c, argv in ready:
                    seconds, rss, code, err, out = run_one(launcher, argv, scratch)
                    if code != 0:
                        sys.exit("%s failed (exit %d): %s" % (" ".join(argv), code, err.strip()))
                    printed.setdefault((name, c.name), []).append(out)
                    table[(name, c.name)][0].append(seconds)
                    table[(name, c.name)][1].append(rss)
            print("%s: done" % name, flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    def median(document, command):
        row = table.get((document, command))
        return statistics.median(row[0]) if isinstance(row, tuple) else None

    def peak(document, command):
        row = table.get((document, command))
        return max(row[1]) if isinstance(row, tuple) else None

    print()
    print("%d timed runs each after one untimed; median wall time, largest peak RSS" % args.runs)
    print("%-16s %-20s %10s %9s %10s %10s" %
          ("document", "command", "median ms", "RSS MiB", "/ LO pdf", "/ LO txt"))
    for s, kind in ((s, k) for s in sizes for k in ("doc", "docx")):
        name = document_name(s, kind)
        full, load = median(name, LO_FULL), median(name, LO_LOAD)
        for c in COMMANDS:
            if kind not in c.kinds:
                continue
            row = table[(name, c.name)]
            if not isinstance(row, tuple):
                print("%-16s %-20s %s" % (name, c.name, row))
                continue
            t = median(name, c.name)
            print("%-16s %-20s %10.1f %9.1f %10s %10s" %
                  (name, c.name, t * 1000, peak(name, c.name),
                   "%.4f" % (t / full) if full else "-", "%.4f" % (t / load) if load else "-"))

    print()
    print("Aims on long.doc and long.docx:")
    for aim in AIMS:
        if aim.command is None:
            print("  %s: not measurable yet (%s)" % (aim.text, aim.why))
            continue
        if "full" not in sizes:
            print("  %s: not run (add full to --sizes)" % aim.text)
            continue
        full = document_name("full", aim.kind)
        if aim.reported:
            outputs = printed.get((full, aim.command), [])
            values = [reported_value(o, aim.reported) for o in outputs]
            values = [v for v in values if v is not None]
            if not values:
                print("  %s: not measurable yet (%s printed no %s)" % (aim.text, aim.command,
                                                                        aim.reported))
                continue
            v = statistics.median(values)
            print("  %s: %s %.3f (limit %.3f): %s" % (aim.text, aim.reported, v, aim.limit,
                                                      "met" if v <= aim.limit else "not met"))
            continue
        t, rss = median(full, aim.command), peak(full, aim.command)
        base = median(full, aim.peer or LO_FULL)
        if t is None or base is None:
            print("  %s: not measurable yet (%s or its peer did not run)" % (aim.text,
                                                                            aim.command))
            continue
        ok = t <= aim.share * base and (aim.rss_mib is None or rss < aim.rss_mib)
        notes = ""
        if aim.rss_share is not None:
            peer_rss = peak(full, aim.peer or LO_FULL)
            ok = ok and rss < aim.rss_share * peer_rss
            notes += ", %.1f MiB against %.1f MiB (%.3f)" % (rss, peer_rss, rss / peer_rss)
        if aim.growth_mib is not None:
            small = peak(document_name("tenth", aim.kind), aim.command)
            if small is None:
                notes += ", growth not measured (add tenth to --sizes)"
            else:
                ok = ok and rss - small < aim.growth_mib
                notes += ", %.1f MiB more than at the tenth" % (rss - small)
        print("  %s: %.1f ms against %.1f ms (%.3f), %.1f MiB%s: %s" %
              (aim.text, t * 1000, base * 1000, t / base, rss, notes,
               "met" if ok else "not met"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
