#!/usr/bin/python3
"""The word screen's first screen and its idle wake-ups, beside LibreOffice Writer, in one run.

- first screen: the time from starting `ostrane FILE` (on an Xvfb of the run's own) to its first
  painted screen of the document: ostrane runs with --exit-after-first-paint, and the time is the
  wall time from its start to the "first-paint-ms" line it prints (its own figure beside).
  LibreOffice's peer is the wall time of `soffice --headless --convert-to png FILE` (its start,
  the load and the first page drawn; a profile of its own made by an untimed first run): the
  LibreOffice installed here has no window plugin (the -nogui packages), so its window cannot
  be timed. Sizes: long.docx (gen_long_docx.py, 591 pages in LibreOffice), a sixth of its body
  (about 100 pages) and its body twice (about 1,200 pages), made in the run's scratch folder.
  Aims: ostrane within 0.6 s at 591 pages; 1,200 pages within 1.3x 100 pages.
- idle wake-ups: the program left open on the 100-page document until its CPU time stood still
  for 2 s, then its threads' context switches (voluntary and not, summed over every thread of
  the process tree) over --idle-seconds, as wake-ups a second. LibreOffice's peer holds the same
  document open headless (`soffice --headless FILE`). Aim: ostrane at most 5 a second.
- kept home: each size opened on a home of its own and left until its layout is complete (its
  CPU time still for 2 s), then ended by SIGTERM, which keeps the document as the quit does; the
  next starts on that home resume it. Their first screen (median of --runs) and the system calls
  of one start and quit (strace -f -c, every thread and child) are printed. Aims: under 50,000
  calls at about 1,200 pages; the first screen at 1,200 pages within 1.3x that at 100.
- syncs: a first start on a fresh home with the 100-page document under strace (fsync and
  fdatasync of every thread), counted apart before and after its first paint (the line it
  prints) and on the main thread or others. Syncs a crash at that moment would not need are
  the aim's: none on the main thread before the first paint but those of records and saves.

    ninja -C build/release ostrane wp_bench_docx
    bench/word_screen_window_compare.py --build build/release [--runs 3] [--no-lo]
        [--idle-seconds 10] [--ostrane PATH] [--only first,idle,kept,syncs]

--ostrane runs another build's program (a build before a change, for its figures beside).
"""
import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # keep the source folder clean

# (name, share of long.docx's body, LibreOffice's pages roughly)
SIZES = (("pages-100", 1 / 6, 100), ("pages-600", 1, 591), ("pages-1200", 2, 1182))


def scaled_docx(source, share, out):
    """Writes `source` with its body's paragraphs cut to `share` of them, or repeated (2: the
    body twice), the section properties kept last."""
    with zipfile.ZipFile(source) as zin:
        xml = zin.read("word/document.xml").decode("utf-8")
        start = xml.index("<w:body>") + len("<w:body>")
        end = xml.rindex("<w:sectPr")
        body = xml[start:end]
        if share < 1:
            paragraphs = re.findall(r"<w:p[ >].*?</w:p>", body, flags=re.S)
            body = "".join(paragraphs[:max(1, int(len(paragraphs) * share))])
        else:
            body = body * int(share)
        xml = xml[:start] + body + xml[end:]
        with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as zout:
            for item in zin.infolist():
                data = xml.encode("utf-8") if item.filename == "word/document.xml" \
                    else zin.read(item.filename)
                zout.writestr(item, data)


class Xvfb:
    """A display of its own for the run (both programs on it)."""

    def __init__(self):
        read, write = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                      "1280x1024x24", "-nolisten", "tcp"], pass_fds=(write,),
                                     stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read)
        self.display = ":" + number.decode().strip()

    def close(self):
        self.proc.terminate()
        self.proc.wait()


def env_for(display, scratch):
    env = dict(os.environ)
    env.update({"DISPLAY": display, "QT_QPA_PLATFORM": "xcb", "HOME": scratch,
                "XDG_RUNTIME_DIR": scratch, "XDG_CONFIG_HOME": os.path.join(scratch, "config"),
                "XDG_CACHE_HOME": os.path.join(scratch, "cache")})
    env.pop("WAYLAND_DISPLAY", None)
    return env


def kill_group(proc):
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    proc.wait()


def ostrane_first_screen(ostrane, doc, display, scratch, home=None):
    """(wall ms to the printed line, the program's own figure); on a fresh home unless `home`
    is given, where the program then quits as closing the window does."""
    kept = home is not None
    if not kept:
        home = os.path.join(scratch, "home")
        shutil.rmtree(home, ignore_errors=True)
    started = time.monotonic()
    proc = subprocess.Popen([ostrane, "--home", home, "--exit-after-first-paint", doc],
                            env=env_for(display, scratch), stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, start_new_session=True, text=True)
    try:
        for line in proc.stdout:
            if line.startswith("first-paint-ms "):
                result = (time.monotonic() - started) * 1000, float(line.split()[1])
                if kept:
                    proc.wait(120)  # the quit keeps the document again for the next start
                return result
        return None, None
    finally:
        kill_group(proc)


def keep_laid_out(ostrane, doc, display, scratch, home, timeout=600):
    """Opens `doc` on `home`, waits until its layout is done (CPU time still for 2 s), then
    ends the program with SIGTERM, which quits as closing the window does."""
    shutil.rmtree(home, ignore_errors=True)
    proc = subprocess.Popen([ostrane, "--home", home, doc], env=env_for(display, scratch),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    try:
        time.sleep(2)
        started = time.monotonic()
        still_since, last = time.monotonic(), None
        while time.monotonic() - started < timeout:
            ticks = cpu_ticks(descendants(proc.pid))
            if ticks != last:
                still_since, last = time.monotonic(), ticks
            elif time.monotonic() - still_since >= 2:
                break
            time.sleep(0.25)
        proc.send_signal(signal.SIGTERM)
        proc.wait(120)
    finally:
        kill_group(proc)


def syncs_of_first_start(ostrane, doc, display, scratch):
    """{(before first paint?, main thread?): syncs} of a first start and its quit."""
    home = os.path.join(scratch, "syncs-home")
    shutil.rmtree(home, ignore_errors=True)
    log = os.path.join(scratch, "strace-syncs")
    subprocess.run(["strace", "-f", "-e", "trace=fsync,fdatasync,write", "-o", log, ostrane,
                    "--home", home, "--exit-after-first-paint", doc],
                   env=env_for(display, scratch), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=600)
    counts, main, painted = {}, None, False
    with open(log) as f:
        for line in f:
            m = re.match(r"^(\d+) +(\w+)\((.*)", line)
            if not m:
                continue
            pid, call, args = m.groups()
            main = main or pid
            if call == "write" and "first-paint-ms" in args:
                painted = True
            elif call in ("fsync", "fdatasync"):
                key = (not painted, pid == main)
                counts[key] = counts.get(key, 0) + 1
    return counts


def syscalls_of_start_and_quit(ostrane, doc, display, scratch, home):
    """System calls of one start to the first screen and quit on `home` (strace -f -c)."""
    summary = os.path.join(scratch, "strace-summary")
    subprocess.run(["strace", "-f", "-c", "-o", summary, ostrane, "--home", home,
                    "--exit-after-first-paint", doc], env=env_for(display, scratch),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
    with open(summary) as f:
        for line in f:
            fields = line.split()
            if fields and fields[-1] == "total":
                return int(fields[3])
    return None


def lo_args(doc, profile, *more):
    return ["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
            *more, doc]


def lo_first_screen(doc, display, scratch, profile, timeout=300):
    """Wall ms of LibreOffice's load and first page drawn (as PNG), or None."""
    out = os.path.join(scratch, "lo-png")
    shutil.rmtree(out, ignore_errors=True)
    started = time.monotonic()
    proc = subprocess.Popen(lo_args(doc, profile, "--convert-to", "png", "--outdir", out),
                            env=env_for(display, scratch), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        kill_group(proc)
        return None
    png = os.path.join(out, os.path.splitext(os.path.basename(doc))[0] + ".png")
    return (time.monotonic() - started) * 1000 if os.path.exists(png) else None


def descendants(pid):
    """pid and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def cpu_ticks(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total


def switches(pids):
    total = 0
    for pid in pids:
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tasks:
            try:
                with open(f"/proc/{pid}/task/{tid}/status") as f:
                    for line in f:
                        if line.startswith(("voluntary_ctxt_switches",
                                            "nonvoluntary_ctxt_switches")):
                            total += int(line.split()[1])
            except OSError:
                pass
    return total


def idle_wakeups(args, display, scratch, seconds, then=None, settle_timeout=300):
    """Wake-ups a second of the process tree started by `args`, once idle (after `then`, a
    command run to its end once it started, when given)."""
    proc = subprocess.Popen(args, env=env_for(display, scratch), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        time.sleep(3)
        if then:
            subprocess.run(then, env=env_for(display, scratch), stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=settle_timeout)
        started = time.monotonic()
        still_since, last = time.monotonic(), None
        while time.monotonic() - started < settle_timeout:
            ticks = cpu_ticks(descendants(proc.pid))
            if ticks != last:
                still_since, last = time.monotonic(), ticks
            elif time.monotonic() - still_since >= 2:
                break
            time.sleep(0.25)
        pids = descendants(proc.pid)
        before = switches(pids)
        time.sleep(seconds)
        after = switches(descendants(proc.pid))
        # A program that left (or handed its file to another) measured nothing.
        return (after - before) / seconds if proc.poll() is None else None
    finally:
        kill_group(proc)


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def fmt(v, digits=0):
    return "-" if v is None else f"{v:,.{digits}f}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--ostrane")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--idle-seconds", type=float, default=10)
    parser.add_argument("--no-lo", action="store_true")
    parser.add_argument("--only", default="first,idle")
    args = parser.parse_args()
    ostrane = args.ostrane or os.path.join(args.build, "app", "ostrane", "ostrane")
    source = os.path.join(args.build, "bench", "wp", "long.docx")
    for needed in (ostrane, source):
        if not os.path.exists(needed):
            sys.exit(f"{needed} is missing: ninja -C {args.build} ostrane wp_bench_docx")
    only = set(args.only.split(","))
    lo = not args.no_lo and shutil.which("soffice")
    scratch = tempfile.mkdtemp(prefix="ostx-word-window-")
    xvfb = Xvfb()
    try:
        docs = []
        for name, share, pages in SIZES:
            path = os.path.join(scratch, name + ".docx")
            scaled_docx(source, share, path)
            docs.append((name, path, pages))
        profile = os.path.join(scratch, "lo-profile")
        if lo:
            # The profile is made by a first, untimed start.
            lo_first_screen(docs[0][1], xvfb.display, scratch, profile)
        if "first" in only:
            rows = []
            for name, path, pages in docs:
                ours, own, theirs = [], [], []
                for _ in range(args.runs):
                    wall, printed = ostrane_first_screen(ostrane, path, xvfb.display, scratch)
                    ours.append(wall)
                    own.append(printed)
                    if lo:
                        theirs.append(lo_first_screen(path, xvfb.display, scratch, profile))
                rows.append((name, pages, median(ours), median(own), median(theirs)))
            print(f"first screen, medians of {args.runs} (ms), display {xvfb.display}")
            print("| document | pages | ostrane wall | ostrane printed | LibreOffice load + "
                  "page 1 | share |")
            print("|---|---|---|---|---|---|")
            for name, pages, ours, own, theirs in rows:
                share = ours / theirs if ours and theirs else None
                print(f"| {name} | {pages} | {fmt(ours)} | {fmt(own)} | {fmt(theirs)} "
                      f"| {fmt(share, 2)} |")
            full = rows[1][2]
            growth = rows[2][2] / rows[0][2] if rows[2][2] and rows[0][2] else None
            print(f"aim: 591 pages within 600 ms: {fmt(full)} ms, "
                  f"{'met' if full is not None and full <= 600 else 'NOT met'}")
            print(f"aim: 1,200 / 100 pages within 1.3x: {fmt(growth, 2)}x, "
                  f"{'met' if growth is not None and growth <= 1.3 else 'NOT met'}")
        if "kept" in only:
            rows = []
            for name, path, pages in docs:
                home = os.path.join(scratch, "kept-" + name)
                keep_laid_out(ostrane, path, xvfb.display, scratch, home)
                calls = syscalls_of_start_and_quit(ostrane, path, xvfb.display, scratch, home)
                walls = [ostrane_first_screen(ostrane, path, xvfb.display, scratch, home)[0]
                         for _ in range(args.runs)]
                rows.append((name, pages, median(walls), calls))
            print(f"kept home: first screen (median of {args.runs}) and the system calls of one "
                  "start and quit")
            print("| document | pages | first screen ms | system calls |")
            print("|---|---|---|---|")
            for name, pages, wall, calls in rows:
                print(f"| {name} | {pages} | {fmt(wall)} | {fmt(calls)} |")
            growth = rows[2][2] / rows[0][2] if rows[2][2] and rows[0][2] else None
            calls = rows[2][3]
            print(f"aim: under 50,000 calls at 1,200 pages: {fmt(calls)}, "
                  f"{'met' if calls is not None and calls < 50000 else 'NOT met'}")
            print(f"aim: 1,200 / 100 pages within 1.3x: {fmt(growth, 2)}x, "
                  f"{'met' if growth is not None and growth <= 1.3 else 'NOT met'}")
        if "syncs" in only:
            counts = syncs_of_first_start(ostrane, docs[0][1], xvfb.display, scratch)
            print("syncs of a first start (fsync, fdatasync):")
            print(f"  before the first paint: main thread {counts.get((True, True), 0)}, "
                  f"others {counts.get((True, False), 0)}")
            print(f"  after it (the quit included): main thread {counts.get((False, True), 0)}, "
                  f"others {counts.get((False, False), 0)}")
        if "idle" in only:
            name, path, _ = docs[0]
            home = os.path.join(scratch, "idle-home")
            ours = idle_wakeups([ostrane, "--home", home, path], xvfb.display, scratch,
                                args.idle_seconds)
            # A headless LibreOffice stays only as a listener; the document is handed to it by
            # a second start on the same profile, which leaves at once.
            listener = lo_args("--accept=pipe,name=ostxidle;urp;", profile)
            theirs = idle_wakeups(listener, xvfb.display, scratch, args.idle_seconds,
                                  then=lo_args(path, profile)) if lo else None
            print(f"idle with {name}.docx open, over {args.idle_seconds:g} s: ostrane "
                  f"{fmt(ours, 1)} wake-ups/s, LibreOffice {fmt(theirs, 1)} wake-ups/s")
            print(f"aim: at most 5 a second: "
                  f"{'met' if ours is not None and ours <= 5 else 'NOT met'}")
    finally:
        xvfb.close()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
