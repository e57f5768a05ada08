"""Runs a program's several-file form (`ostx cfb list FILE...`, `ostx props FILE...`) over many
corpus files in few processes, and cuts what it printed into one part per file, so that a check
sees each file's result as if the file had had a run of its own.

The form: with several files, each file's output follows a line "==> FILE <==" (FILE escaped
as names are); a file or an entry that cannot be read is reported on standard error in one
line that starts "ostx: FILE: "; the exit status is 1 when anything was reported, else 0. A
line that starts "ostx: FILE: note: " tells what the command did without (a shape a slide was
drawn without) and leaves the status as it is.

A batch whose run crashes, hangs, or prints what cannot be told apart by file is run again one
file per process, so that a crash or a hang is still pinned on the file that causes it.
"""
import concurrent.futures
import os
import subprocess


def workers():
    """The processors this process may run on (taskset and cgroups narrow it)."""
    try:
        return max(len(os.sched_getaffinity(0)), 1)
    except AttributeError:
        return os.cpu_count() or 1


def escape_name(raw):
    """A file path as the program prints it in its "==>" line: a backslash doubled, control
    characters and bytes outside UTF-8 as a backslash, "x" and two hex digits."""
    out = []
    for ch in os.fsencode(raw).decode("utf-8", "surrogateescape"):
        code = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif 0xDC80 <= code <= 0xDCFF:
            out.append("\\x%02X" % (code - 0xDC00))
        elif code < 0x20 or code == 0x7F:
            out.append("\\x%02X" % code)
        else:
            out.append(ch)
    return "".join(out).encode("utf-8", "surrogateescape")


class FileRun:
    """One file's share of a run: `out`, what was printed for it; `errors`, the lines of
    standard error that name it (each with its newline), and `notes`, those of them that are
    notes; `crash`, when the program did not end cleanly on it alone, how it ended (exit
    status or "timed out", and the end of its standard error)."""

    def __init__(self, path, out=b"", errors=(), crash=None):
        self.path = path
        self.out = out
        self.errors = list(errors)
        self.notes = []
        self.crash = crash

    @property
    def status(self):
        """The exit status a run on this file alone gives."""
        return 1 if len(self.errors) > len(self.notes) else 0


def _run(argv, timeout):
    try:
        p = subprocess.run(argv, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, b"", b"timed out"
    return p.returncode, p.stdout, p.stderr


def _split(files, status, out, err):
    """FileRuns for a run that ended cleanly, or None when it did not or when its output
    cannot be told apart by file."""
    if status not in (0, 1):
        return None
    if len(files) == 1:
        parts = [out]
    else:
        # Each file's lines are gathered and joined once: adding them to a bytes object one by
        # one copies the part again for every line, which a sheet of a million cells makes
        # take hours.
        pieces, at = [], None
        headers = [b"==> " + escape_name(f) + b" <==\n" for f in files]
        for line in out.splitlines(keepends=True):
            if len(pieces) < len(files) and line == headers[len(pieces)]:
                pieces.append([])
                at = len(pieces) - 1
            elif at is None:
                return None
            else:
                pieces[at].append(line)
        if len(pieces) != len(files):
            return None
        parts = [b"".join(p) for p in pieces]
    runs = [FileRun(f, part) for f, part in zip(files, parts)]
    prefixes = [b"ostx: " + os.fsencode(f) + b": " for f in files]
    for line in err.splitlines(keepends=True):
        # The longest path that the line starts with: "a.doc" must not take "a.doc.1"'s lines.
        owners = [i for i, p in enumerate(prefixes) if line.startswith(p)]
        if not owners:
            return None
        owner = max(owners, key=lambda i: len(prefixes[i]))
        runs[owner].errors.append(line)
        if line.startswith(prefixes[owner] + b"note: "):
            runs[owner].notes.append(line)
    if (status == 1) != any(r.status for r in runs):
        return None
    return runs


def _run_batch(command, files, timeout):
    status, out, err = _run(command + files, timeout * (2 if len(files) > 1 else 1))
    runs = _split(files, status, out, err)
    if runs is not None:
        return runs
    if len(files) > 1:
        return [r for f in files for r in _run_batch(command, [f], timeout)]
    how = "timed out" if status is None else f"status {status}"
    return [FileRun(files[0], crash=f"{how}: {err[-300:]!r}")]


def run_files(command, files, timeout, batch=40):
    """Runs `command` + FILE... over `files` in batches of at most `batch`, as many at a time
    as there are processors, and returns the futures of their FileRuns in the order of
    `files`. A run of one file may take `timeout` seconds, a run of several twice as
    long; a batch that fails runs again file by file."""
    files = list(files)
    count = max(1, min(batch, -(-len(files) // (workers() * 4))))
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=workers())
    futures = [pool.submit(_run_batch, command, files[i:i + count], timeout)
               for i in range(0, len(files), count)]
    pool.shutdown(wait=False)
    return futures


def take_shard(argv):
    """Removes "--shard K/N" from argv and answers (K, N): the check then takes the K-th of N
    shares of its files (files[K::N]), so that CTest runs the shares side by side. (0, 1)
    without it; None when it is not K/N with 0 <= K < N."""
    if "--shard" not in argv:
        return 0, 1
    at = argv.index("--shard")
    try:
        share, shares = (int(n) for n in argv[at + 1].split("/"))
    except (IndexError, ValueError):
        return None
    del argv[at:at + 2]
    return (share, shares) if 0 <= share < shares else None


def shard_or_usage(argv, usage):
    """take_shard's (K, N) of argv; a malformed --shard prints the usage and ends the check with
    status 2."""
    shard = take_shard(argv)
    if shard is None:
        print(usage)
        raise SystemExit(2)
    return shard


def files_ending(corpus, endings):
    """Every file below corpus whose name ends in one of endings, sorted by path."""
    paths = []
    for root, _, names in os.walk(corpus):
        paths += [os.path.join(root, n) for n in names if n.endswith(endings)]
    return sorted(paths)


def file_runs(futures):
    """The FileRuns of run_files' futures, in order, each as its batch finishes."""
    for future in futures:
        yield from future.result()
