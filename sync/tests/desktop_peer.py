"""A scripted desktop for the device's sync server, and the harness that runs `ostsync serve`.

The desktop speaks the wire protocol as a desktop companion does: one connection per command,
a request header of NAME:VALUE lines each ended by CR and the whole ended by NUL, an optional
body behind it, then a reply header of the same form and an optional body, after which the
device closes the connection. Every call is bounded by a deadline, so that a server that stalls
fails the scenario instead of hanging the test.

Only 127.0.0.1 is ever contacted, or the address a namespaced check gives itself.
"""

import hashlib
import os
import re
import select
import signal
import socket
import stat
import subprocess
import time

HOST = "127.0.0.1"
REPLY_HEADER_LIMIT = 32768
ERR_BAD_ARGUMENT = 0x07370004
ERR_CANNOT_HANDLE = 0x07370007
CLOSED = "CLOSED"  # the device closed the connection without a reply


class Reply:
    """One answer: its properties in order, and the body that followed, if any."""

    def __init__(self, props, body=b"", closed_early=False):
        self.props = props  # list of (name, value) in wire order; a value may be None
        self.body = body
        self.closed_early = closed_early

    @property
    def result(self):
        if self.props is None:
            return CLOSED
        return self.get("OSTXREPLY")

    def get(self, name):
        for key, value in self.props or []:
            if key == name:
                return value
        return None

    def names(self):
        return [key for key, _ in self.props or []]

    def __repr__(self):
        return "Reply(%r, body=%d bytes)" % (self.props, len(self.body))


def encode_header(props):
    """The wire form of a request; `props` is a list of (name, value) or raw bytes lines."""
    out = bytearray()
    for item in props:
        if isinstance(item, (bytes, bytearray)):
            out += item + b"\r"
            continue
        name, value = item
        out += name.encode() + b":" + (value if isinstance(value, bytes) else str(value).encode())
        out += b"\r"
    out += b"\0"
    return bytes(out)


def parse_header(raw):
    """Splits a reply header (without its NUL) into (name, value) pairs as the device wrote
    them: a line without a colon is kept with a None name so a test sees it."""
    props = []
    for line in raw.split(b"\r"):
        if not line:
            continue
        name, colon, value = line.partition(b":")
        if not colon:
            props.append((None, line.decode("latin-1")))
            continue
        props.append((name.decode("latin-1"), value.decode("latin-1") if value else None))
    return props


class Deadline:
    def __init__(self, seconds):
        self.end = time.monotonic() + seconds

    def left(self):
        left = self.end - time.monotonic()
        if left <= 0:
            raise TimeoutError("scenario deadline passed")
        return left


class Desktop:
    """A desktop companion with an id and a name, talking to the device at `port`."""

    def __init__(self, port, desktop_id, name="Scripted desktop", timeout=10.0, host=HOST):
        self.host = host
        self.port = port
        self.id = desktop_id
        self.name = name
        self.timeout = timeout

    # -- one connection ------------------------------------------------------------------
    def connect_socket(self, rcvbuf=None):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if rcvbuf:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        sock.settimeout(self.timeout)
        sock.connect((self.host, self.port))
        return sock

    def exchange(self, props, body=b"", expect_body=None, raw=None, deadline=None):
        """Sends one command (header `props`, then `body`) on a new connection and reads the
        reply. `expect_body(reply)` gives how many body bytes follow the reply header. Returns
        a Reply whose props are None when the device closed without answering."""
        deadline = deadline or Deadline(self.timeout)
        sock = self.connect_socket()
        try:
            data = raw if raw is not None else encode_header(props) + body
            try:
                sock.settimeout(deadline.left())
                sock.sendall(data)
            except (BrokenPipeError, ConnectionResetError):
                pass  # the device may answer early (a refused upload) and close: read below
            return read_reply(sock, deadline, expect_body)
        finally:
            sock.close()

    def base(self, command, **extra):
        props = [("OSTXCOMMAND", command), ("DESKTOPID", self.id)]
        props.extend(extra.items())
        return props

    # -- the fourteen commands -------------------------------------------------------------
    def ping(self):
        return self.exchange([("OSTXCOMMAND", "PING")])

    def pair(self, passcode):
        return self.exchange([("OSTXCOMMAND", "PAIR"), ("DESKTOPNAME", self.name),
                              ("DESKTOPID", self.id), ("PASSCODE", passcode)])

    def connect(self, major="1"):
        props = [("OSTXCOMMAND", "CONNECT"), ("DESKTOPID", self.id), ("DESKTOPNAME", self.name)]
        if major is not None:
            props.append(("MAJOR-VERSION", major))
        return self.exchange(props)

    def disconnect(self, conflicts="0"):
        return self.exchange([("OSTXCOMMAND", "DISCONNECT"), ("DESKTOPID", self.id),
                              ("DESKTOPNAME", self.name), ("CONFLICTCOUNT", conflicts)])

    def add_file(self, path, data, filesize=None):
        size = len(data) if filesize is None else filesize
        return self.exchange([("OSTXCOMMAND", "ADDFILE"), ("DESKTOPID", self.id),
                              ("PATH", path), ("FILESIZE", size)], body=data)

    def add_chunk(self, path, chunk, filesize, chunksize=None):
        return self.exchange([("OSTXCOMMAND", "ADDFILECHUNK"), ("DESKTOPID", self.id),
                              ("PATH", path), ("FILESIZE", filesize),
                              ("CHUNKSIZE", len(chunk) if chunksize is None else chunksize)],
                             body=chunk)

    def add_in_chunks(self, path, data, chunk=64000):
        replies = []
        for at in range(0, len(data), chunk):
            replies.append(self.add_chunk(path, data[at:at + chunk], len(data)))
            if replies[-1].result != "OK":
                break
        return replies

    def get_file(self, path):
        return self.exchange(self.base("GETFILE", PATH=path), expect_body=body_of("FILE-SIZE"))

    def get_chunk(self, path):
        return self.exchange(self.base("GETFILECHUNK", PATH=path),
                             expect_body=body_of("CHUNKSIZE"))

    def get_in_chunks(self, path, limit=10000):
        got = bytearray()
        replies = []
        for _ in range(limit):
            reply = self.get_chunk(path)
            replies.append(reply)
            if reply.result != "OK":
                break
            got += reply.body
            if len(got) >= int(reply.get("FILE-SIZE")):
                break
        return bytes(got), replies

    def folder_exists(self, name):
        return self.exchange(self.base("FOLDEREXIST", FOLDERNAME=name))

    def create_folder(self, name):
        return self.exchange(self.base("CREATEFOLDER", FOLDERNAME=name))

    def query_folder(self, name):
        return self.exchange(self.base("QUERYFOLDER", FOLDERNAME=name),
                             expect_body=body_of("BODY-SIZE"))

    def delete(self, path):
        return self.exchange(self.base("DELETEFILEORFOLDER", PATH=path))

    def recycle(self, path):
        return self.exchange(self.base("MOVETORECYCLE", PATH=path))

    def cancel_pending(self):
        return self.exchange(self.base("CANCELPENDINGOPP"))


def body_of(name):
    def size(reply):
        if reply.result != "OK":
            return 0
        value = reply.get(name)
        return int(value) if value is not None else 0
    return size


def read_reply(sock, deadline, expect_body=None):
    """Reads a reply header up to its NUL (bounded), then the body `expect_body` announces,
    then checks that the device closes the connection."""
    buf = bytearray()
    while True:
        nul = buf.find(b"\0")
        if nul >= 0:
            break
        if len(buf) > REPLY_HEADER_LIMIT:
            raise AssertionError("reply header over %d bytes without NUL" % REPLY_HEADER_LIMIT)
        sock.settimeout(deadline.left())
        try:
            chunk = sock.recv(65536)
        except ConnectionResetError:
            chunk = b""
        if not chunk:
            if buf:
                raise AssertionError("connection closed inside a reply header: %r" % bytes(buf))
            return Reply(None)
        buf += chunk
    reply = Reply(parse_header(bytes(buf[:nul])))
    rest = bytearray(buf[nul + 1:])
    want = expect_body(reply) if expect_body else 0
    while len(rest) < want:
        sock.settimeout(deadline.left())
        try:
            chunk = sock.recv(min(1 << 20, want - len(rest)))
        except ConnectionResetError:
            chunk = b""
        if not chunk:
            reply.closed_early = True
            break
        rest += chunk
    reply.body = bytes(rest[:want])
    if len(rest) > want:
        raise AssertionError("%d bytes beyond the announced body" % (len(rest) - want))
    # The device closes the connection after each command.
    sock.settimeout(deadline.left())
    try:
        extra = sock.recv(1)
    except ConnectionResetError:
        extra = b""
    if extra:
        raise AssertionError("bytes after the reply: %r" % extra)
    return reply


# -- the server as a process -----------------------------------------------------------------
class Server:
    """`ostsync serve` on 127.0.0.1 (or `listen`) with its own home, a fixed test passcode and
    short timers."""

    def __init__(self, ostsync, home, passcode="7319", idle_ms=1500, stall_ms=2000,
                 header_ms=1000, extra_env=None, log_path=None, wrap=None, listen=HOST):
        self.ostsync = ostsync
        self.listen = listen
        self.home = home
        self.passcode = passcode
        self.env = dict(os.environ)
        self.env.update({
            "OSTRANE_HOME": home,
            "OSTSYNC_TEST_PASSCODE": passcode,
            "OSTSYNC_TEST_IDLE_MS": str(idle_ms),
            "OSTSYNC_TEST_STALL_MS": str(stall_ms),
            "OSTSYNC_TEST_HEADER_MS": str(header_ms),
            "QT_QPA_PLATFORM": "offscreen",
        })
        self.env.update(extra_env or {})
        self.idle_ms, self.stall_ms, self.header_ms = idle_ms, stall_ms, header_ms
        self.log_path = log_path or os.path.join(home, "..", os.path.basename(home) + ".log")
        self.wrap = wrap or []
        self.proc = None
        self.port = None

    def start(self, port=0, timeout=10.0):
        os.makedirs(self.home, exist_ok=True)
        self.log = open(self.log_path, "ab")
        self.proc = subprocess.Popen(
            self.wrap + [self.ostsync, "serve", "--listen", self.listen, "--port", str(port),
                         "--control"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log, env=self.env)
        line = self._line(timeout)
        match = re.match(r"port (\d+)$", line)
        if not match:
            self.stop()
            raise AssertionError("ostsync serve did not report its port: %r" % line)
        self.port = int(match.group(1))
        return self.port

    def _line(self, timeout):
        end = time.monotonic() + timeout
        out = bytearray()
        fd = self.proc.stdout.fileno()
        while not out.endswith(b"\n"):
            left = end - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise TimeoutError("no line from ostsync serve (%r so far)" % bytes(out))
            byte = os.read(fd, 1)
            if not byte:
                raise AssertionError("ostsync serve ended (status %r)" % self.proc.poll())
            out += byte
        self.stdout_seen = getattr(self, "stdout_seen", b"") + bytes(out)
        return out.decode().strip()

    def control(self, line, timeout=5.0):
        self.proc.stdin.write(line.encode() + b"\n")
        self.proc.stdin.flush()
        answer = self._line(timeout)
        while answer.startswith("passcode "):
            answer = self._line(timeout)  # the pairing "screen" shows its passcode on stdout
        if answer != "ok":
            raise AssertionError("control %r answered %r" % (line, answer))

    def fd_count(self):
        return len(os.listdir("/proc/%d/fd" % self.proc.pid))

    def connections(self):
        """How many of the server's descriptors are TCP connections on its port (not the
        listening socket): accepted and not yet closed by the server."""
        inodes = set()
        fd_dir = "/proc/%d/fd" % self.proc.pid
        for name in os.listdir(fd_dir):
            try:
                link = os.readlink(os.path.join(fd_dir, name))
            except OSError:
                continue  # closed while listed
            if link.startswith("socket:["):
                inodes.add(link[8:-1])
        count = 0
        for table in ("tcp", "tcp6"):
            try:
                with open("/proc/%d/net/%s" % (self.proc.pid, table)) as f:
                    rows = f.read().splitlines()[1:]
            except OSError:
                continue
            for row in rows:
                fields = row.split()
                port = int(fields[1].rsplit(":", 1)[1], 16)
                if fields[9] in inodes and port == self.port and fields[3] != "0A":
                    count += 1
        return count

    def idle_fd_count(self, timeout=5.0):
        """The descriptor count once the server holds no connection: a reply reaches the client
        before the server has closed its end, so a count taken just after a command may still
        hold that connection, and a busy machine makes it likelier."""
        end = time.monotonic() + timeout
        while self.connections() and time.monotonic() < end:
            time.sleep(0.02)
        return self.fd_count()

    def kill(self):
        if self.proc and self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGKILL)
            self.proc.wait(5)

    def stop(self):
        """Asks the server to quit; its exit status (None when it had to be killed), so that
        a run can see a clean exit (the sanitizers' leak check included)."""
        if self.proc is None:
            return None
        status = None
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write(b"quit\n")
                self.proc.stdin.flush()
                status = self.proc.wait(10)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                self.kill()
        else:
            status = self.proc.returncode
        self.log.close()
        self.proc = None
        return status

    def log_text(self):
        """What the server logged (stderr); stdout is its pairing screen, which shows the
        passcode by design."""
        with open(self.log_path, "rb") as f:
            return f.read()


def free_port():
    with socket.socket() as s:
        s.bind((HOST, 0))
        return s.getsockname()[1]


def desktop_folder(home, desktop_id):
    return os.path.join(home, "Documents", ".hidden", "Desktop Accounts", desktop_id)


def tree_digest(root):
    """Every entry under `root` (links not followed) with its kind and SHA-256, for a later
    comparison: {relative path: ("d"|"l:target"|sha256)}."""
    out = {}
    if not os.path.lexists(root):
        return out
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode):
                out[rel] = "l:" + os.readlink(path)
            elif stat.S_ISDIR(info.st_mode):
                out[rel] = "d"
            elif not stat.S_ISREG(info.st_mode):
                out[rel] = "special"
            elif info.st_size > 64 << 20:
                out[rel] = "size:%d" % info.st_size  # a sparse fixture: not worth reading
            else:
                out[rel] = sha256_file(path)
    return out


def sha256_file(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def sha256(data):
    return hashlib.sha256(data).hexdigest()


class Checks:
    """Collects failures so one run reports every broken expectation at once."""

    def __init__(self):
        self.failures = []
        self.count = 0

    def expect(self, cond, what):
        self.count += 1
        if not cond:
            self.failures.append(what)
            print("FAIL:", what, flush=True)
        return cond

    def equal(self, got, want, what):
        return self.expect(got == want, "%s: got %r, want %r" % (what, got, want))

    def finish(self):
        print("%d passed, %d failed" % (self.count - len(self.failures), len(self.failures)))
        return 1 if self.failures else 0
