#!/usr/bin/python3
"""Load and faults against `ostsync serve` as a process, each run bounded to 30 s, each ending
with the same "nothing lost" check.

    check_sync_faults.py OSTSYNC load|flood|strangers|kill-client|kill-server|full-disk

nothing lost: every upload answered OK is on the device byte for byte (SHA-256); every other
destination holds its old bytes or nothing; no partial or temporary file anywhere in the home;
the canary tree outside and the other paired desktops unchanged; PING answered; the server's
descriptors back to their count.
"""

import multiprocessing
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_peer import (CLOSED, HOST, Checks, Desktop, Server, desktop_folder, encode_header,
                          free_port, sha256, sha256_file, tree_digest)

PASSCODE = "5820"
ALPHA = "desk-alpha-load-81f3"
OTHERS = ["desk-bravo-load-22c1", "desk-charlie-load-7d09"]
RUN_SECONDS = 30
# Files the server keeps for itself in its home; anything else new is a leftover.
SERVER_OWN = re.compile(r"^(preferences\.ini(\.lock)?|Documents/\.hidden/[^/]*\.(sqlite|db)[^/]*"
                        r"|Documents/\.hidden/[^/]*search[^/]*|scratch(/.*)?|Documents/\.hidden/Temp)$")


class Harness:
    def __init__(self, ostsync, tmp, home=None, **server_args):
        self.c = Checks()
        self.tmp = tmp
        self.home = home or os.path.join(tmp, "home")
        self.canary = os.path.join(tmp, "canary")
        os.makedirs(os.path.join(self.canary, "dir"), exist_ok=True)
        with open(os.path.join(self.canary, "dir", "secret.txt"), "wb") as f:
            f.write(b"canary")
        self.srv = Server(ostsync, self.home, passcode=PASSCODE,
                          log_path=os.path.join(tmp, "server.log"), **server_args)
        self.ok = {}      # relative path -> sha256 of what was answered OK (the last such)
        self.old = {}     # relative path -> sha256 before the run, or None for nothing
        self.tried = set()
        self.lock = threading.Lock()
        self.started = time.monotonic()

    def start(self, port=None):
        self.port = self.srv.start(port=port or free_port())
        return self.port

    def pair_all(self):
        for desktop_id in [ALPHA] + OTHERS:
            self.srv.control("pair")
            reply = Desktop(self.port, desktop_id).pair(PASSCODE)
            if reply.result != "OK":
                raise AssertionError("pairing %s: %r" % (desktop_id, reply))

    def folder(self, desktop_id=ALPHA, rel=""):
        return os.path.join(desktop_folder(self.home, desktop_id), rel)

    def seed(self, files):
        """Old bytes at destinations the run will write to."""
        for rel, data in files.items():
            path = self.folder(ALPHA, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            self.old[rel] = sha256(data)

    def snapshot(self):
        self.canary_digest = tree_digest(self.canary)
        self.others_digest = {d: tree_digest(self.folder(d)) for d in OTHERS}
        self.home_before = set(tree_digest(self.home))
        # One command first, so that what the server opens once (its database) is counted.
        Desktop(self.port, ALPHA).ping()
        self.fds = self.srv.idle_fd_count()

    def record(self, rel, data, reply):
        with self.lock:
            self.tried.add(rel)
            if reply.result == "OK":
                self.ok[rel] = sha256(data)

    def nothing_lost(self, what):
        c = self.c
        for rel in sorted(self.tried | set(self.old)):
            path = self.folder(ALPHA, rel)
            have = sha256_file(path) if os.path.isfile(path) else None
            if rel in self.ok:
                c.equal(have, self.ok[rel], "%s: %s answered OK is on the device" % (what, rel))
            else:
                c.expect(have in (self.old.get(rel), None),
                         "%s: %s holds its old bytes or nothing" % (what, rel))
        known = {os.path.relpath(self.folder(ALPHA, r), self.home) for r in self.tried | set(self.old)}
        for rel in sorted(set(tree_digest(self.home)) - self.home_before - known):
            if SERVER_OWN.match(rel) or os.path.isdir(os.path.join(self.home, rel)):
                continue
            c.expect(False, "%s: a leftover file in the home: %s" % (what, rel))
        c.equal(tree_digest(self.canary), self.canary_digest, what + ": the canary is unchanged")
        for d, digest in self.others_digest.items():
            c.equal(tree_digest(self.folder(d)), digest, what + ": desktop %s unchanged" % d)
        c.equal(Desktop(self.port, ALPHA).ping().result, "OK", what + ": PING answered")
        end = time.monotonic() + 5
        while self.srv.fd_count() != self.fds and time.monotonic() < end:
            time.sleep(0.05)
        c.equal(self.srv.fd_count(), self.fds, what + ": descriptors back to their count")
        c.expect(time.monotonic() - self.started <= RUN_SECONDS,
                 "%s: ran within %d s (%.1f s)" % (what, RUN_SECONDS, time.monotonic() - self.started))


# -- 64 clients at once --------------------------------------------------------------------------
def retrying(desk, call, deadline, seen=None):
    """Runs `call` until the device answers it inside a sync: a closed connection or a sync
    ended by another client's fault gets a new CONNECT and another try. Other desktops hold the
    one synchronisation in turn for the first seconds, so only the deadline bounds the tries;
    `seen` collects the last answers for the failure message."""
    while True:
        if time.monotonic() > deadline:
            break
        try:
            reply = call()
        except OSError as e:
            reply = None
            if seen is not None:
                seen.append(repr(e))
        if reply is not None and reply.result not in (CLOSED, "NOTPAIRED", "ALREADYCONNECTED"):
            return reply
        if reply is not None and seen is not None:
            seen.append(reply.result)
        time.sleep(0.01 + random.random() * 0.05)
        try:
            answer = desk.connect().result
        except OSError as e:
            answer = repr(e)
        if seen is not None:
            seen.append("connect: " + answer)
    return None


def load(h):
    c = h.c
    h.start()
    h.pair_all()
    os.makedirs(h.folder(ALPHA, "sync"), exist_ok=True)
    h.seed({"sync/f%03d.bin" % i: b"old %d" % i for i in range(0, 100, 7)})
    h.snapshot()
    deadline = time.monotonic() + 22
    files = {"sync/f%03d.bin" % i: os.urandom(random.Random(i).randint(1, 40000)) for i in range(100)}
    done = threading.Event()
    outcome = {}

    def paired_desktop():
        a = Desktop(h.port, ALPHA, timeout=8)
        answered = 0
        for rel, data in files.items():
            seen = []
            reply = retrying(a, lambda: a.add_file(rel, data), deadline, seen=seen)
            if reply is not None:
                h.record(rel, data, reply)
                answered += reply.result == "OK"
                if reply.result != "OK":
                    outcome.setdefault("other", []).append((rel, reply.result, reply.props))
            else:
                h.tried.add(rel)
                outcome.setdefault("other", []).append((rel, "no answer", seen[-5:]))
        outcome["answered"] = answered
        outcome["disconnect"] = retrying(a, a.disconnect, deadline)
        done.set()

    def other_desktop(desktop_id):
        d = Desktop(h.port, desktop_id, timeout=5)
        for _ in range(25):
            if done.is_set() or time.monotonic() > deadline:
                return
            try:
                if d.connect().result == "OK":
                    d.folder_exists("sync")
                    d.disconnect()
            except OSError:
                pass
            time.sleep(0.05 + random.random() * 0.1)

    def unpaired_host(n):
        u = Desktop(h.port, "desk-stranger-%02d-e1" % n, timeout=5)
        calls = [u.ping, u.connect, lambda: u.add_file("x.bin", b"x" * 100),
                 lambda: u.folder_exists("/")]
        for i in range(25):
            if done.is_set() or time.monotonic() > deadline:
                return
            try:
                calls[i % len(calls)]()
            except OSError:
                pass
            time.sleep(0.05 + random.random() * 0.1)

    def garbage(n):
        rnd = random.Random(n)
        for _ in range(25):
            if done.is_set() or time.monotonic() > deadline:
                return
            try:
                with socket.create_connection((HOST, h.port), timeout=3) as s:
                    s.sendall(bytes(rnd.getrandbits(8) for _ in range(rnd.randint(1, 3000))))
                    s.shutdown(socket.SHUT_WR)
                    s.recv(100)
            except OSError:
                pass
            time.sleep(0.05 + rnd.random() * 0.1)

    def silent():
        try:
            with socket.create_connection((HOST, h.port), timeout=10) as s:
                s.recv(1)
        except OSError:
            pass

    threads = [threading.Thread(target=paired_desktop), threading.Thread(target=silent)]
    threads += [threading.Thread(target=other_desktop, args=(OTHERS[i % 2],)) for i in range(10)]
    threads += [threading.Thread(target=unpaired_host, args=(i,)) for i in range(30)]
    threads += [threading.Thread(target=garbage, args=(i,)) for i in range(22)]
    c.equal(len(threads), 64, "clients")
    for t in threads:
        t.start()
    for t in threads:
        t.join(max(0.1, deadline + 5 - time.monotonic()))
    c.expect(not any(t.is_alive() for t in threads), "every client finished")
    c.equal(outcome.get("answered"), 100, "the paired desktop's 100 files were all answered OK "
            "(others: %r)" % outcome.get("other", [])[:3])
    c.equal(getattr(outcome.get("disconnect"), "result", None), "OK", "its sync ended with OK")
    h.nothing_lost("64 clients")


# -- silent connections ---------------------------------------------------------------------------
FLOOD_STANDING = 500   # connections opened at once and never used
FLOOD_HOLDERS = 4      # clients that keep silent connections open and reconnect when closed
FLOOD_PER_HOLDER = 8
FLOOD_SECONDS = 6


def flood(h):
    """A stranger who opens hundreds of connections, sends nothing on them, and opens new ones
    whenever the device closes one, while a paired desktop PINGs and moves a file both ways."""
    import select
    c = h.c
    h.start()
    h.pair_all()
    h.snapshot()
    stop = threading.Event()
    counts = {"reconnects": 0, "refused": 0}

    def silent_socket():
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        try:
            s.connect((HOST, h.port))
        except BlockingIOError:
            pass
        except OSError:
            s.close()
            counts["refused"] += 1
            return None
        return s

    standing = [s for s in (silent_socket() for _ in range(FLOOD_STANDING)) if s is not None]

    def holder():
        held = []
        while not stop.is_set():
            while len(held) < FLOOD_PER_HOLDER and not stop.is_set():
                s = silent_socket()
                if s is not None:
                    held.append(s)
                    counts["reconnects"] += 1
            ready = select.select(held, [], [], 0.05)[0] if held else []
            for s in ready:
                try:
                    if s.recv(4096):
                        continue  # the device said something: keep listening
                except (BlockingIOError, InterruptedError):
                    continue
                except OSError:
                    pass
                held.remove(s)  # closed by the device: reconnect at once
                s.close()
        for s in held:
            s.close()

    holders = [threading.Thread(target=holder) for _ in range(FLOOD_HOLDERS)]
    for t in holders:
        t.start()
    try:
        time.sleep(0.3)  # the flood is on before the desktop starts
        a = Desktop(h.port, ALPHA, timeout=3)
        pings = answered = 0
        end = time.monotonic() + FLOOD_SECONDS
        while time.monotonic() < end:
            pings += 1
            try:
                answered += a.ping().result == "OK"
            except OSError:
                pass
            time.sleep(0.1)
        print("PINGs answered under the flood: %d of %d (%d connections made)"
              % (answered, pings, counts["reconnects"]))
        c.expect(pings > 0 and answered * 2 >= pings,
                 "PINGs answered under the flood: %d of %d" % (answered, pings))
        data = os.urandom(300000)
        c.equal(a.connect().result, "OK", "CONNECT under the flood")
        reply = a.add_file("flood.bin", data)
        h.record("flood.bin", data, reply)
        c.equal(reply.result, "OK", "ADDFILE under the flood")
        got = a.get_file("flood.bin")
        c.expect(got.result == "OK" and got.body == data, "GETFILE under the flood gives the bytes")
        c.equal(a.disconnect().result, "OK", "DISCONNECT under the flood")
        c.expect(counts["reconnects"] > FLOOD_HOLDERS * FLOOD_PER_HOLDER,
                 "the stranger reconnected (%d connections)" % counts["reconnects"])
    finally:
        stop.set()
        for t in holders:
            t.join(5)
        for s in standing:
            s.close()
    h.nothing_lost("silent connections")


# -- a client killed in the middle ----------------------------------------------------------------
def killed_in(action):
    """Runs `action(signal_ready)` in a forked child and SIGKILLs it once it signals."""
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(r)
        try:
            action(lambda: os.write(w, b"!"))
        finally:
            time.sleep(30)
            os._exit(0)
    os.close(w)
    ready = select_read(r, 10)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    os.close(r)
    return ready


def select_read(fd, timeout):
    import select
    return bool(select.select([fd], [], [], timeout)[0]) and os.read(fd, 1) == b"!"


def kill_client(h):
    c = h.c
    h.start()
    h.pair_all()
    h.seed({"k/whole.bin": b"old whole", "k/chunked.bin": b"old chunked",
            "k/inside.bin": b"old inside"})
    listing = h.folder(ALPHA, "many")
    os.makedirs(listing)
    for i in range(3000):
        open(os.path.join(listing, "entry-with-a-longish-name-%04d.doc" % i), "wb").close()
    big = os.urandom(8 << 20)
    with open(h.folder(ALPHA, "big.bin"), "wb") as f:
        f.write(big)
    h.old["big.bin"] = sha256(big)
    h.snapshot()
    a = Desktop(h.port, ALPHA)
    b = Desktop(h.port, OTHERS[0])

    def upload_half(ready):
        s = a.connect_socket()
        s.sendall(encode_header([("OSTXCOMMAND", "ADDFILE"), ("DESKTOPID", ALPHA),
                                 ("PATH", "k/whole.bin"), ("FILESIZE", 1000000)]) + b"w" * 300000)
        ready()

    def between_chunks(ready):
        a.add_chunk("k/chunked.bin", b"c" * 64000, 150000)
        ready()

    def inside_chunk(ready):
        a.add_chunk("k/inside.bin", b"i" * 64000, 150000)
        s = a.connect_socket()
        s.sendall(encode_header([("OSTXCOMMAND", "ADDFILECHUNK"), ("DESKTOPID", ALPHA),
                                 ("PATH", "k/inside.bin"), ("FILESIZE", 150000),
                                 ("CHUNKSIZE", 64000)]) + b"i" * 30000)
        ready()

    def reading(command, name):
        def action(ready):
            s = a.connect_socket(rcvbuf=4096)
            s.sendall(encode_header([("OSTXCOMMAND", command), ("DESKTOPID", ALPHA),
                                     (name[0], name[1])]))
            s.recv(200)
            ready()
        return action

    cases = [("inside an ADDFILE body", upload_half, ["k/whole.bin"]),
             ("between chunks", between_chunks, ["k/chunked.bin"]),
             ("inside a chunk", inside_chunk, ["k/inside.bin"]),
             ("inside a GETFILE body", reading("GETFILE", ("PATH", "big.bin")), []),
             ("inside a listing", reading("QUERYFOLDER", ("FOLDERNAME", "many")), [])]
    for what, action, dests in cases:
        c.equal(a.connect().result, "OK", what + ": CONNECT")
        h.tried.update(dests)
        c.expect(killed_in(action), what + ": the client got that far")
        started = time.monotonic()
        reply = b.connect()
        while reply.result == CLOSED and time.monotonic() - started < 1.0:
            time.sleep(0.02)  # the device may still be noticing the dead connection
            reply = b.connect()
        c.expect(reply.result != CLOSED and time.monotonic() - started < 1.0,
                 "%s: the next desktop is served at once (%s in %.2f s)"
                 % (what, reply.result, time.monotonic() - started))
        if reply.result == "OK":
            b.disconnect()
        # Whoever holds the sync now, the killed desktop ends it as a desktop would.
        a.connect()
        a.cancel_pending()
        a.disconnect()
    c.equal(a.connect().result, "OK", "CONNECT after the kills")
    data = os.urandom(150000)
    replies = a.add_in_chunks("k/chunked.bin", data)
    h.record("k/chunked.bin", data, replies[-1])
    c.equal([r.result for r in replies], ["OK"] * 3, "a chunked upload after the kills")
    c.equal(a.disconnect().result, "OK", "DISCONNECT after the kills")
    h.nothing_lost("clients killed")


# -- the server killed during an upload and restarted -----------------------------------------------
def kill_server(h):
    c = h.c
    port = h.start()
    h.pair_all()
    h.seed({"restart.bin": b"old restart", "restart-chunked.bin": b"old chunked"})
    h.snapshot()
    a = Desktop(port, ALPHA)
    c.equal(a.connect().result, "OK", "CONNECT")
    c.equal(a.add_chunk("restart-chunked.bin", b"r" * 64000, 150000).result, "OK", "a first chunk")
    h.tried.add("restart.bin")
    s = a.connect_socket()
    s.sendall(encode_header([("OSTXCOMMAND", "ADDFILE"), ("DESKTOPID", ALPHA),
                             ("PATH", "restart.bin"), ("FILESIZE", 4000000)]) + b"s" * 1500000)
    h.srv.kill()
    s.close()
    fds = h.fds
    h.srv = Server(h.srv.ostsync, h.home, passcode=PASSCODE,
                   log_path=os.path.join(h.tmp, "server2.log"))
    h.start(port=port)
    Desktop(port, ALPHA).ping()
    h.fds = h.srv.idle_fd_count()
    c.expect(h.fds <= fds + 2, "the restarted server opens as many descriptors (%d, %d)" % (h.fds, fds))
    c.equal(a.connect().result, "OK", "the desktop is still paired after the restart")
    data = os.urandom(300000)
    reply = a.add_file("restart.bin", data)
    h.record("restart.bin", data, reply)
    c.equal(reply.result, "OK", "the upload again after the restart")
    c.equal(a.disconnect().result, "OK", "DISCONNECT")
    h.tried.add("restart-chunked.bin")
    h.nothing_lost("server killed")


# -- a full disk ---------------------------------------------------------------------------------
def full_disk(h):
    """Runs inside a mount namespace of its own (unshare -rm): the home is a 3 MiB tmpfs."""
    c = h.c
    os.makedirs(h.home, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=3m,mode=0700", "tmpfs", h.home], check=True)
    h.start()
    h.pair_all()
    h.seed({"disk/whole.bin": b"old whole", "disk/chunked.bin": b"old chunked"})
    h.snapshot()
    a = Desktop(h.port, ALPHA)
    filler = os.path.join(h.home, "filler")

    def fill():
        # Unbuffered, so that nothing is left to flush (and fail) when the file is closed.
        fd = os.open(filler, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
        try:
            while True:
                os.write(fd, b"\xff" * 65536)
        except OSError:
            pass
        finally:
            os.close(fd)

    c.equal(a.connect().result, "OK", "CONNECT")
    too_big = os.urandom(2 << 20)
    reply = a.add_file("disk/nospace.bin", too_big)
    h.record("disk/nospace.bin", too_big, reply)
    c.equal(reply.result, "NOSPACE", "ADDFILE of more than half the free space")
    c.expect(a.connect().result in ("OK", "ALREADYCONNECTED"), "CONNECT after NOSPACE")
    data = os.urandom(600000)
    # Chunked: the disk fills after the first chunk.
    c.equal(a.add_chunk("disk/chunked.bin", data[:64000], len(data)).result, "OK", "first chunk")
    fill()
    results = []
    for at in range(64000, len(data), 64000):
        results.append(a.add_chunk("disk/chunked.bin", data[at:at + 64000], len(data)).result)
        if results[-1] != "OK":
            break
    h.tried.add("disk/chunked.bin")
    c.expect(results[-1] in ("ERROR", "NOSPACE"), "the full disk's chunked upload: %r" % results)
    os.unlink(filler)
    c.expect(a.connect().result in ("OK", "ALREADYCONNECTED"), "CONNECT once space is freed")
    replies = a.add_in_chunks("disk/chunked.bin", data)
    h.record("disk/chunked.bin", data, replies[-1])
    c.equal(replies[-1].result, "OK", "the chunked retry succeeds once space is freed")
    # Whole: the disk fills while the body is on its way.
    s = a.connect_socket()
    s.sendall(encode_header([("OSTXCOMMAND", "ADDFILE"), ("DESKTOPID", ALPHA),
                             ("PATH", "disk/whole.bin"), ("FILESIZE", len(data))]) + data[:300000])
    time.sleep(0.2)
    fill()
    s.sendall(data[300000:])
    from desktop_peer import Deadline, read_reply
    reply = read_reply(s, Deadline(10))
    s.close()
    h.tried.add("disk/whole.bin")
    c.expect(reply.result in ("ERROR", "NOSPACE", CLOSED), "the full disk's ADDFILE: %s" % reply.result)
    os.unlink(filler)
    c.expect(a.connect().result in ("OK", "ALREADYCONNECTED"), "CONNECT once space is freed again")
    reply = a.add_file("disk/whole.bin", data)
    h.record("disk/whole.bin", data, reply)
    c.equal(reply.result, "OK", "the whole retry succeeds once space is freed")
    c.equal(a.disconnect().result, "OK", "DISCONNECT")
    h.nothing_lost("full disk")


# -- strangers that speak ------------------------------------------------------------------------
CHATTY = 32        # strangers sending whole PING headers in a loop
ONE_BYTE = 64      # strangers sending one byte and holding the connection, again when closed
STRANGER_HOSTS = 16  # they come from 127.0.0.1 .. 127.0.0.16
PING_SECONDS = 8
PING_COUNT, PING_SECONDS_MOST = 20, 20
PING_LIMIT = 3.0   # every PING of the paired desktop answered within this
ROUND_TRIPS = 3
UNPAIRED_PER_SECOND, UNPAIRED_BURST = 20, 8  # the server's bound on strangers' turns


def strangers(h):
    """Strangers on several loopback addresses, 32 sending PING headers as fast as they are
    answered or closed and 64 sending one byte each, while a paired desktop PINGs naming itself
    and moves 1 MB both ways: its PINGs are each answered within 3 s, its round trips complete,
    and the strangers' PINGs are answered no faster than the server's bound."""
    c = h.c
    h.start()
    h.pair_all()
    h.snapshot()
    # The strangers run in a process of their own, as they would on other machines: sharing
    # this one's interpreter lock with their 96 threads, the desktop's own header could wait
    # half a second between its connection and its first byte on a loaded machine.
    ctx = multiprocessing.get_context("fork")
    stop = ctx.Event()
    tallies = ctx.Array("q", 3)  # stranger PINGs sent, answered; one-byte connections
    ping = encode_header([("OSTXCOMMAND", "PING")])
    port = h.port

    def count(slot):
        with tallies.get_lock():
            tallies[slot] += 1

    def stranger_socket(n, timeout):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.settimeout(timeout)
        s.bind(("127.0.0.%d" % (1 + n % STRANGER_HOSTS), 0))
        s.connect((HOST, port))
        return s

    def chatty(n):
        while not stop.is_set():
            try:
                with stranger_socket(n, 1.0) as s:
                    s.sendall(ping)
                    count(0)
                    if s.recv(256).startswith(b"OSTXREPLY:OK"):
                        count(1)
            except OSError:
                pass

    def one_byte(n):
        while not stop.is_set():
            try:
                with stranger_socket(n, 0.5) as s:
                    s.sendall(b"O")
                    count(2)
                    while not stop.is_set():
                        try:
                            if not s.recv(16):
                                break  # closed by the device: again
                        except socket.timeout:
                            continue
            except OSError:
                time.sleep(0.01)

    def crowd():
        threads = [threading.Thread(target=chatty, args=(i,)) for i in range(CHATTY)]
        threads += [threading.Thread(target=one_byte, args=(i,)) for i in range(ONE_BYTE)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(5)

    strangers_process = ctx.Process(target=crowd, daemon=True)
    strangers_process.start()
    try:
        time.sleep(0.5)  # the strangers are at it before the desktop starts
        a = Desktop(h.port, ALPHA, timeout=PING_LIMIT)
        started = time.monotonic()
        pings, answered, slowest = 0, 0, 0.0
        # At least PING_COUNT of them, so that a loaded machine's slower answers still give a
        # fair sample (bounded all the same).
        while (time.monotonic() - started < PING_SECONDS
               or (pings < PING_COUNT and time.monotonic() - started < PING_SECONDS_MOST)):
            pings += 1
            t0 = time.monotonic()
            try:
                ok = a.exchange(a.base("PING")).result == "OK"
            except OSError:
                ok = False
            took = time.monotonic() - t0
            slowest = max(slowest, took)
            answered += ok and took <= PING_LIMIT
            time.sleep(0.1)
        seconds = time.monotonic() - started
        with tallies.get_lock():
            stranger_pings, stranger_answers = tallies[0], tallies[1]
        print("paired PINGs answered within %.0f s: %d of %d (slowest %.2f s); strangers: %d "
              "PINGs sent, %d answered in %.1f s, %d one-byte connections"
              % (PING_LIMIT, answered, pings, slowest, stranger_pings, stranger_answers, seconds,
                 tallies[2]))
        c.expect(pings >= PING_COUNT and answered == pings,
                 "the paired desktop's PINGs all answered within %.0f s: %d of %d"
                 % (PING_LIMIT, answered, pings))
        c.expect(stranger_pings > stranger_answers,
                 "the strangers sent more PINGs than were answered (%d, %d)"
                 % (stranger_pings, stranger_answers))
        # Unbounded, the strangers' PINGs are answered as fast as the server turns connections
        # over; bounded, near the server's rate (checked with room for the loaded machine).
        bound = int(UNPAIRED_BURST + 2 * UNPAIRED_PER_SECOND * (seconds + 1.5))
        c.expect(stranger_answers <= bound,
                 "strangers' PINGs answered at a bounded rate: %d in %.1f s (at most %d)"
                 % (stranger_answers, seconds, bound))
        big = Desktop(h.port, ALPHA, timeout=10)
        for trip in range(ROUND_TRIPS):
            data = os.urandom(1 << 20)
            rel = "strangers-%d.bin" % trip
            c.equal(big.connect().result, "OK", "CONNECT %d among strangers" % trip)
            reply = big.add_file(rel, data)
            h.record(rel, data, reply)
            c.equal(reply.result, "OK", "1 MB ADDFILE %d among strangers" % trip)
            got = big.get_file(rel)
            c.expect(got.result == "OK" and got.body == data,
                     "1 MB GETFILE %d among strangers gives the bytes" % trip)
            c.equal(big.disconnect().result, "OK", "DISCONNECT %d among strangers" % trip)
    finally:
        stop.set()
        strangers_process.join(10)
        if strangers_process.is_alive():
            strangers_process.kill()
            strangers_process.join(5)
    h.nothing_lost("strangers")


def main():
    if len(sys.argv) < 3 or sys.argv[2] not in ("load", "flood", "strangers", "kill-client",
                                                 "kill-server", "full-disk"):
        print(__doc__)
        return 2
    ostsync, what = os.path.abspath(sys.argv[1]), sys.argv[2]
    if what == "full-disk" and "--inside" not in sys.argv:
        # A mount namespace of the test's own, so that the tmpfs is seen by nobody else.
        return subprocess.run(["unshare", "-rm", sys.executable, os.path.abspath(__file__),
                               ostsync, what, "--inside"], timeout=RUN_SECONDS + 30).returncode
    tmp = tempfile.mkdtemp(prefix="ostsync-faults-")
    h = Harness(ostsync, tmp)
    signal.signal(signal.SIGALRM, lambda *_: (_ for _ in ()).throw(TimeoutError("run over time")))
    signal.alarm(RUN_SECONDS + 15)
    try:
        {"load": load, "flood": flood, "strangers": strangers, "kill-client": kill_client,
         "kill-server": kill_server, "full-disk": full_disk}[what](h)
    except (AssertionError, TimeoutError, OSError) as e:
        h.c.expect(False, "%s: %s: %s" % (what, type(e).__name__, e))
    finally:
        signal.alarm(0)
        h.srv.stop()
        if what == "full-disk":
            subprocess.run(["umount", h.home])
    # Passcodes and desktop ids stay out of the server's log, faults or not.
    for name in os.listdir(tmp):
        if name.endswith(".log"):
            text = open(os.path.join(tmp, name), "rb").read().decode("latin-1")
            for secret in [PASSCODE, ALPHA] + OTHERS:
                h.c.expect(re.search(r"(?<![0-9A-Za-z])%s(?![0-9A-Za-z])" % secret, text) is None,
                           "%s names %s" % (name, secret))
    code = h.c.finish()
    if code == 0:
        shutil.rmtree(tmp, ignore_errors=True)
    else:
        print("kept for a look:", tmp)
    return code


if __name__ == "__main__":
    sys.exit(main())
