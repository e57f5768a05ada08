"""LibreOffice as a test peer for the check scripts: headless conversions, many files in one
call, each call under a user profile of its own (soffice hands its work to whatever instance
already runs on the same profile, so parallel tests must never share one), killed whole when it
runs over its time limit."""
import collections
import os
import shutil
import signal
import subprocess
import tempfile

# Well inside a test's time limit, yet generous: a fresh profile is made first and other tests
# keep the machine busy.
SECONDS = 90


def convert_args(scratch, target, outdir, inputs, infilter=None):
    """The soffice arguments that convert every one of inputs to target (a --convert-to value)
    into outdir, with a new profile folder inside scratch (the caller's temporary folder)."""
    profile = tempfile.mkdtemp(prefix="soffice-profile-", dir=scratch)
    args = ["soffice", "-env:UserInstallation=file://" + os.path.abspath(profile), "--headless",
            "--norestore"]
    if infilter:
        args.append("--infilter=" + infilter)
    return args + ["--convert-to", target, "--outdir", outdir] + list(inputs)


# What makes LibreOffice's answer besides the file: its version and the fonts it lays out with.
PACKAGES = ["libreoffice-core", "fonts-liberation2", "fonts-crosextra-carlito",
            "fonts-crosextra-caladea", "fonts-dejavu-core"]
# A converted file larger than this is not kept: its input is converted afresh every time.
MOST_KEPT = 4 << 20


def convert(scratch, target, outdir, inputs, infilter=None, seconds=SECONDS):
    """Runs convert_args; raises RuntimeError, with soffice's messages, when it fails, runs
    over `seconds` (its whole process group is killed then) or leaves an output missing.

    Each input is its own question to the peer (peer_verdicts): a converted file kept for the
    same contents is written to outdir instead of asking soffice, so that only inputs not seen
    before are converted."""
    import peer_verdicts
    extension = target.split(":", 1)[0]
    name = "soffice-" + extension
    # soffice makes its output folder; a kept answer is written there without it.
    os.makedirs(outdir, exist_ok=True)
    asked = []
    for path in inputs:
        stem = os.path.splitext(os.path.basename(path))[0]
        if not peer_verdicts.keeps([path]):
            asked.append((path, stem, None, None))
            continue
        question, key = peer_verdicts._question(
            name, PACKAGES, ["--convert-to", target, "--infilter=" + (infilter or "")], [path], [])
        kept = None
        if peer_verdicts.mode() == "cached":
            kept = peer_verdicts._load(peer_verdicts._path(name, key), question, key)
        if kept is not None and "converted" in kept.get("files", {}):
            peer_verdicts._note_used(peer_verdicts._path(name, key))
            with open(os.path.join(outdir, stem + "." + extension), "wb") as f:
                f.write(peer_verdicts._bytes(kept["files"]["converted"]))
        else:
            asked.append((path, stem, question, key))
    if not asked:
        return ""
    before = set(os.listdir(outdir))
    text = _convert(scratch, target, outdir, [a[0] for a in asked], infilter, seconds)
    made = set(os.listdir(outdir)) - before
    stems = collections.Counter(a[1] for a in asked)
    for path, stem, question, key in asked:
        expected = stem + "." + extension
        others = any(m != expected and m.startswith(stem) for m in made)
        if question is None or stems[stem] != 1 or others or expected not in made:
            continue
        with open(os.path.join(outdir, expected), "rb") as f:
            data = f.read()
        if len(data) <= MOST_KEPT:
            peer_verdicts._keep(peer_verdicts._path(name, key), question,
                                {"status": 0, "files": {"converted": peer_verdicts._text(data)}})
            peer_verdicts._note_used(peer_verdicts._path(name, key))
    return text


def _convert(scratch, target, outdir, inputs, infilter, seconds):
    args = convert_args(scratch, target, outdir, inputs, infilter)
    with subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          start_new_session=True) as proc:
        try:
            out, _ = proc.communicate(timeout=seconds)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.communicate()
            raise RuntimeError(f"soffice ran over {seconds} s and was killed: {' '.join(args)}")
    text = out.decode("utf-8", "replace")
    if proc.returncode != 0:
        raise RuntimeError(f"soffice failed ({proc.returncode}): {text}")
    extension = target.split(":", 1)[0]
    for path in inputs:
        stem = os.path.splitext(os.path.basename(path))[0]
        if not os.path.exists(os.path.join(outdir, stem + "." + extension)):
            raise RuntimeError(f"soffice did not convert {path}: {text}")
    return text


# Answer tables: LibreOffice's answers to a fixed list of cases, stored beside the check that
# compares ours with them, so that the comparison runs without LibreOffice; the same check's
# --regenerate mode writes the table again and its --peer mode asks LibreOffice afresh.

def make_from_html(outdir, wanted, write_html, prefix, seconds=SECONDS):
    """Makes OUTDIR/STEM.doc for each (stem, *args) of `wanted` whose file is missing:
    write_html(*args, path) writes its page, one soffice run converts them all to Word 97, and
    each file is moved in only whole, so that an interrupted run leaves nothing half made.
    Prints the path of each file made."""
    os.makedirs(outdir, exist_ok=True)
    missing = [w for w in wanted if not os.path.exists(os.path.join(outdir, w[0] + ".doc"))]
    if not missing:
        return
    scratch = tempfile.mkdtemp(prefix=prefix)
    try:
        pages = []
        for stem, *args in missing:
            html = os.path.join(scratch, stem + ".html")
            write_html(*args, html)
            pages.append(html)
        staged = os.path.join(scratch, "out")
        os.makedirs(staged)
        convert(scratch, "doc:MS Word 97", staged, pages, seconds=seconds)
        for stem, *_ in missing:
            made = os.path.join(outdir, stem + ".doc")
            os.replace(os.path.join(staged, stem + ".doc"), made)
            print("made", made)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def read_table(path):
    """The (settings, rows) of an answer table: "#" lines are comments, except "#=NAME<TAB>VALUE"
    settings; every other line is a row of tab-separated fields."""
    settings, rows = {}, []
    with open(path, encoding="utf-8", newline="\n") as f:
        for line in f.read().split("\n"):
            if line.startswith("#="):
                name, _, value = line[2:].partition("\t")
                settings[name] = value
            elif line and not line.startswith("#"):
                rows.append(line.split("\t"))
    return settings, rows


def write_table(path, comment, settings, rows):
    """Writes an answer table (see read_table); no field may hold a tab or a line break."""
    lines = ["# " + line for line in comment.strip().split("\n")]
    lines += [f"#={name}\t{value}" for name, value in settings.items()]
    for row in rows:
        fields = [str(field) for field in row]
        if any("\t" in field or "\n" in field or "\r" in field for field in fields):
            raise ValueError(f"a field of {row!r} holds a tab or a line break")
        lines.append("\t".join(fields))
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
