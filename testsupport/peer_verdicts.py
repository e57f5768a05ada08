"""Outside readers' answers, kept by exactly what they read.

A check that compares this program with an outside reader (a peer: Apache POI, LibreOffice,
openpyxl, xlrd ...) asks the peer through run() or call(). The peer's answer is kept in
testsupport/verdicts/NAME/KEY.json, where KEY hashes everything that decides the answer: the
peer's name and its installed version (the Debian packages that make it), the arguments that
matter, and the contents of every input file and of the helper sources that drive the peer. The
same question asked later takes the kept answer instead of starting the peer again. Only the
peer's side is kept: this program's side of each comparison is made afresh every time, so a
check is exactly as strict as when it asked the peer itself.

OSTX_PEERS selects how answers are found:
  cached   (the default) a kept answer whose key matches is used; otherwise the peer runs and
           its answer is kept, so that the next run finds it;
  refresh  every peer runs and its answer replaces the kept one (tools/test.sh --full).
OSTX_PEERS_USED, when set, names a file to which each answer used is appended (the full run
removes kept answers no check asked for).

An answer file is only ever written here, by a run of the peer. It is sealed with a hash of its
contents; one whose seal does not match, or that claims another key, version or input than it is
filed under, was edited by hand: the check fails and says how to make it again.
"""
import ast
import hashlib
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

# OSTX_PEER_VERDICTS names another folder of answers (the store's own tests use one).
# The Debian packages whose versions make Apache POI's answers (the library and the default Java
# runtime it runs on).
POI_PACKAGES = ["libapache-poi-java", "default-jre-headless"]

STORE = os.environ.get("OSTX_PEER_VERDICTS") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "verdicts")
FORMAT = 2

_versions = {}
_file_hashes = {}


class EditedVerdict(RuntimeError):
    """A kept answer that does not match what it claims."""


class Answer:
    """What a peer run gave: its exit status and both outputs (bytes)."""

    def __init__(self, returncode, stdout, stderr):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr


def mode():
    value = os.environ.get("OSTX_PEERS", "cached")
    if value not in ("cached", "refresh"):
        raise ValueError(f"OSTX_PEERS={value}: expected cached or refresh")
    return value


def version(packages):
    """The installed versions of the Debian packages that make a peer, as one string."""
    packages = tuple(sorted(packages))
    if packages not in _versions:
        run = subprocess.run(["dpkg-query", "-W", "-f", "${Package}=${Version}\n"]
                             + list(packages), capture_output=True, timeout=60)
        if run.returncode != 0:
            raise RuntimeError("peer packages not installed: "
                               + run.stderr.decode("utf-8", "replace").strip())
        _versions[packages] = run.stdout.decode("utf-8").strip().replace("\n", " ")
    return _versions[packages]


def file_hash(path):
    """SHA-256 of a file's contents (hex), remembered for the life of the process."""
    path = os.path.realpath(path)
    stat = os.stat(path)
    known = _file_hashes.get(path)
    if known and known[0] == (stat.st_size, stat.st_mtime_ns):
        return known[1]
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    _file_hashes[path] = ((stat.st_size, stat.st_mtime_ns), digest.hexdigest())
    return digest.hexdigest()


def _canonical(record):
    return json.dumps(record, sort_keys=True, ensure_ascii=True, separators=(",", ":"))


def _seal(record):
    body = {k: v for k, v in record.items() if k != "seal"}
    return hashlib.sha256(_canonical(body).encode("ascii")).hexdigest()


def _question(name, packages, args, inputs, sources):
    """The part of a record that decides the answer, and its key."""
    question = {
        "format": FORMAT,
        "peer": name,
        "version": version(packages),
        "args": list(args),
        "inputs": [file_hash(p) for p in inputs],
        "sources": [file_hash(p) for p in sources],
    }
    return question, hashlib.sha256(_canonical(question).encode("ascii")).hexdigest()


def _stable_roots():
    here = os.path.dirname(os.path.abspath(__file__))
    source = os.path.realpath(os.path.join(here, ".."))
    corpus = os.environ.get("OSTX_CORPUS_DIR") or os.path.join(source, "..", "shared", "corpus")
    roots = [source + os.sep, os.path.realpath(corpus) + os.sep]
    # The store's own tests name a folder of theirs.
    if os.environ.get("OSTX_PEER_KEPT_ROOT"):
        roots.append(os.path.realpath(os.environ["OSTX_PEER_KEPT_ROOT"]) + os.sep)
    return roots


_corpus_sizes = None


def _a_corpus_file(path):
    """Whether path holds exactly what a file of the corpus holds (a check's copy of it): the
    corpus's files are listed by size once, and only those of the same size are compared."""
    global _corpus_sizes
    if _corpus_sizes is None:
        _corpus_sizes = {}
        corpus = _stable_roots()[1]
        for folder, _, names in os.walk(corpus):
            for name in names:
                full = os.path.join(folder, name)
                try:
                    _corpus_sizes.setdefault(os.path.getsize(full), []).append(full)
                except OSError:
                    pass
    try:
        size = os.path.getsize(path)
    except OSError:
        return False
    same = _corpus_sizes.get(size, [])
    return bool(same) and any(file_hash(c) == file_hash(path) for c in same)


def keeps(inputs):
    """Whether answers about these inputs are kept: only when every input is a file of the
    corpus or of the source tree, or a copy of a corpus file. A file a check made (this
    program's own save) mostly differs from run to run (it holds the save's time), so its
    answer would never be asked for again."""
    roots = _stable_roots()
    return all(any(os.path.realpath(p).startswith(r) for r in roots) or _a_corpus_file(p)
               for p in inputs)


def _path(name, key):
    return os.path.join(STORE, name, key[:2], key + ".json")


def _note_used(path):
    used = os.environ.get("OSTX_PEERS_USED")
    if used:
        with open(used, "a") as f:
            f.write(os.path.relpath(path, STORE) + "\n")


def _load(path, question, key):
    """The kept answer at path, checked against the question it must answer; None if none."""
    try:
        with open(path, encoding="utf-8") as f:
            record = json.load(f)
    except FileNotFoundError:
        return None
    except ValueError as e:
        raise EditedVerdict(f"{path}: not a kept answer ({e}); {_REMAKE}")
    if record.get("seal") != _seal(record):
        raise EditedVerdict(f"{path}: its seal does not match its contents; {_REMAKE}")
    for field, want in question.items():
        if record.get(field) != want:
            raise EditedVerdict(f"{path}: its {field} is not the one it is filed under; {_REMAKE}")
    if os.path.basename(path) != key + ".json":
        raise EditedVerdict(f"{path}: filed under another key; {_REMAKE}")
    return record


_REMAKE = "remove it, or run tools/test.sh --full to ask every peer again"


def _keep(path, question, answer):
    record = dict(question)
    record.update(answer)
    record["seal"] = _seal(record)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    fd, temp = tempfile.mkstemp(dir=os.path.dirname(path), prefix=".answer-")
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write(json.dumps(record, sort_keys=True, indent=0, ensure_ascii=False) + "\n")
    os.chmod(temp, 0o644)
    os.replace(temp, path)


def _text(data):
    """bytes as a JSON field: compressed (zlib, then base64), which also keeps the documents'
    own words out of the store's lines."""
    import base64
    import zlib
    return {"zlib": base64.b64encode(zlib.compress(data, 9)).decode("ascii"), "size": len(data)}


def _bytes(field):
    import base64
    if "zlib" in field:
        import zlib
        return zlib.decompress(base64.b64decode(field["zlib"]))
    if "text" in field:
        return field["text"].encode("utf-8")
    return base64.b64decode(field["base64"])


def _templated(data, inputs):
    """data with each input's path, as the peer was given it, replaced by a mark of its place:
    a peer that names its inputs in its answer (POI's "file PATH" lines) is answered the same
    from another checkout."""
    for k, path in sorted(enumerate(inputs), key=lambda kp: -len(kp[1])):
        data = data.replace(os.fsencode(path), b"\0input:%d\0" % k)
    return data


def _untemplated(data, inputs):
    for k, path in enumerate(inputs):
        data = data.replace(b"\0input:%d\0" % k, os.fsencode(path))
    return data


def _note_asked(name, started, kept):
    """With OSTX_PEERS_ASKED set, notes a run of the peer `name` there: its seconds, whether its
    answer is kept, and the check that asked (a run can then tell where its peers' time went)."""
    asked = os.environ.get("OSTX_PEERS_ASKED")
    # The store's own tests (another folder of answers) ask made-up peers: not counted.
    if asked and not os.environ.get("OSTX_PEER_VERDICTS"):
        with open(asked, "a") as f:
            f.write("%s\t%.1f\t%s\t%s\n" % (name, time.monotonic() - started,
                                            "kept" if kept else "unkept",
                                            os.path.basename(sys.argv[0]) or "-"))


def _run_peer(argv, timeout, env):
    with subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, start_new_session=True, env=env) as proc:
        try:
            out, err = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.communicate()
            raise RuntimeError(f"peer ran over {timeout} s and was killed: {' '.join(argv)}")
    return Answer(proc.returncode, out, err)


def run(name, argv, inputs, packages, sources=(), args=None, timeout=1200, env=None):
    """Runs the peer `argv` (no shell) that reads the files `inputs`, or gives its kept answer.

    name      a folder name for the peer and question ("poi-formats")
    packages  the Debian packages whose versions make the peer
    sources   files whose contents drive the peer (a helper class's source, a script)
    args      the arguments that decide the answer, without paths that differ from machine to
              machine; by default argv without its inputs and with every other path cut to its
              last name
    Returns an Answer. An answer is kept whatever the peer's status: a refusal is an answer too.
    """
    if args is None:
        named = {os.path.abspath(p) for p in inputs}
        args = []
        for a in argv:
            if os.path.isabs(a) and os.path.abspath(a) in named:
                args.append("<input>")
            elif os.path.isabs(a):
                args.append(os.path.basename(a))
            else:
                args.append(a)
    started = time.monotonic()
    if not keeps(inputs):
        answer = _run_peer(argv, timeout, env)
        _note_asked(name, started, False)
        return answer
    question, key = _question(name, packages, args, inputs, sources)
    path = _path(name, key)
    if mode() == "cached":
        record = _load(path, question, key)
        if record is not None:
            _note_used(path)
            return Answer(record["status"], _untemplated(_bytes(record["stdout"]), inputs),
                          _untemplated(_bytes(record["stderr"]), inputs))
    answer = _run_peer(argv, timeout, env)
    _note_asked(name, started, True)
    _keep(path, question, {"status": answer.returncode,
                           "stdout": _text(_templated(answer.stdout, inputs)),
                           "stderr": _text(_templated(answer.stderr, inputs))})
    _note_used(path)
    return answer


def call(name, reader, inputs, packages, sources, args=()):
    """reader(*inputs, *args) run in this process (a python peer such as xlrd), or its kept
    answer. Only an answer that repr() writes and ast.literal_eval() reads back equal (numbers,
    strings, bytes, tuples, lists, dicts, sets, None, booleans) is kept; `sources` are the files
    holding the reader, so that a change to it asks again."""
    started = time.monotonic()
    if not keeps(inputs):
        value = reader(*inputs, *args)
        _note_asked(name, started, False)
        return value
    question, key = _question(name, packages, list(args), inputs, sources)
    path = _path(name, key)
    if mode() == "cached":
        record = _load(path, question, key)
        if record is not None:
            _note_used(path)
            return ast.literal_eval(_bytes(record["value"]).decode("utf-8"))
    value = reader(*inputs, *args)
    _note_asked(name, started, True)
    text = repr(value)
    try:
        same = ast.literal_eval(text) == value
    except (ValueError, SyntaxError):
        same = False
    if not same:
        # Not a plain value that reads back equal (a NaN, say): the answer stands, unkept.
        return value
    _keep(path, question, {"value": _text(text.encode("utf-8"))})
    _note_used(path)
    return value
