"""What the corpus checks of `ostx wpstore` share: the corpus's .doc files, Apache POI's dump of
them (the PoiDump class, compiled into the build tree, run once for all files in one JVM) and
the program's views of them (`wpstore VIEW --batch FILE...`, a few processes for all files)."""
import concurrent.futures
import os
import subprocess
import sys

import ostx_batches

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "testsupport"))
import peer_verdicts  # noqa: E402

POI_JARS = "/usr/share/java/poi-scratchpad.jar:/usr/share/java/poi.jar"
JAVA = "/usr/bin/java"


def documents(corpus):
    for root, _, files in os.walk(corpus):
        for name in sorted(files):
            if name.lower().endswith(".doc"):
                yield os.path.join(root, name)


def poi_dumps(poi_classes, modes, files, timeout=1200):
    """{mode: {file: [lines]}} of PoiDump in each of `modes` over `files`, all in one JVM;
    `poi_classes` is the folder that holds the compiled class."""
    p = peer_verdicts.run("poi-dump",
                          [JAVA, "-cp", f"{poi_classes}:{POI_JARS}", "PoiDump", ",".join(modes)]
                          + files, files, peer_verdicts.POI_PACKAGES,
                          sources=[os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                "PoiDump.java")],
                          args=["PoiDump", ",".join(modes)], timeout=timeout)
    # PoiDump reports a file it cannot read in its dump; a failed run means no POI at all (no
    # java, no jars, the class not built), which must fail the check, not skip every file.
    if p.returncode != 0:
        raise SystemExit(f"PoiDump failed (status {p.returncode}; java, libapache-poi-java and "
                         f"the build's poi_peer_classes are needed): "
                         f"{p.stderr.decode(errors='replace')[-2000:]}")
    dumps = {mode: {} for mode in modes}
    wanted, current = set(files), None
    # Several modes: each starts with "mode<TAB>MODE", in the order asked for.
    mode = modes[0] if len(modes) == 1 else None
    following = iter(modes[1:] if mode else modes)
    after = next(following, None)
    for line in p.stdout.decode(errors="replace").splitlines():
        if after is not None and line == f"mode\t{after}":
            mode, after, current = after, next(following, None), None
        elif mode is None:
            continue
        elif line.startswith("file\t") and line[5:] in wanted:
            current = line[5:]
            dumps[mode][current] = []
        elif current is not None:
            dumps[mode][current].append(line)
    return dumps


def poi_dump(poi_classes, mode, files, timeout=1200):
    """{file: [lines]} of PoiDump in `mode` over `files`."""
    return poi_dumps(poi_classes, [mode], files, timeout)[mode]


class Shown:
    """One file's view: the exit status a run of that file alone gives (negative: killed by
    that signal; None: timed out or unreadable output), its output, and its messages."""

    def __init__(self, status, out=b"", err=""):
        self.status, self.out, self.err = status, out, err

    def text(self):
        return self.out.decode(errors="replace")


def parse_batch(data, files):
    """{file: (status, output)} of the files whose whole record `data` holds, in order."""
    done, at = {}, 0
    for path in files:
        end = data.find(b"\n", at)
        if end < 0 or not data.startswith(b"file\t", at):
            break
        # The program escapes backslashes, control characters and bytes that are not UTF-8;
        # a plain name must come back as it was given.
        plain = path.isascii() and path.isprintable() and "\\" not in path
        if plain and data[at + 5:end] != path.encode():
            break
        at = end + 1
        end = data.find(b"\n", at)
        fields = data[at:end].split(b"\t") if end >= 0 else []
        if len(fields) != 3 or fields[0] != b"status":
            break
        status, size = int(fields[1]), int(fields[2])
        if end + 1 + size > len(data):
            break
        done[path] = (status, data[end + 1:end + 1 + size])
        at = end + 1 + size
    return done


def run_batch(command, view, files, extra, timeout):
    """{file: Shown} of one run over `files`. A run that crashes, hangs, reports a leak at its
    end or breaks the record form is repeated file by file, so that the culprit is named."""
    try:
        p = subprocess.run(command + [view, "--batch"] + list(extra) + ["--"] + files,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        out, err, code = p.stdout, p.stderr.decode(errors="replace"), p.returncode
    except subprocess.TimeoutExpired as e:
        out, err, code = e.stdout or b"", "timed out", None
    done = parse_batch(out, files)
    if code in (0, 1) and len(done) == len(files):
        shown = {}
        for path, (status, data) in done.items():
            mine = [l for l in err.splitlines() if path in l]
            shown[path] = Shown(status, data, "\n".join(mine))
        return shown
    if len(files) > 1:
        shown = {}
        for path in files:
            shown.update(run_batch(command, view, [path], extra, timeout))
        return shown
    if code is None:
        return {files[0]: Shown(None, b"", "timed out")}
    if code in (0, 1):
        return {files[0]: Shown(None, b"", "output not in the --batch form")}
    return {files[0]: Shown(code, b"", err.strip())}


def ostx_views(command, view, files, extra=(), timeout=60, workers=None):
    """{file: Shown} of `COMMAND VIEW --batch [EXTRA] -- FILE...` over `files`, in a few runs in
    parallel; `timeout` bounds each run (a batch of files as a single file before)."""
    if not files:
        return {}
    workers = workers or ostx_batches.workers()
    count = max(1, min(len(files), 2 * workers))
    batches = [files[i::count] for i in range(count)]
    shown = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        for part in pool.map(lambda b: run_batch(command, view, b, extra, timeout), batches):
            shown.update(part)
    return shown
