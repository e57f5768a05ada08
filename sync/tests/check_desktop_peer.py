#!/usr/bin/python3
"""The scripted desktop against `ostsync serve`: pairing, the synchronisation's commands, and
what the device must refuse, as tables of cases, in one run of the server.

    check_desktop_peer.py OSTSYNC

Each scenario has its own deadline; every failed expectation is printed and the run ends with
"N passed, N failed".
"""

import os
import re
import shutil
import signal
import sqlite3
import stat
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_peer import (CLOSED, ERR_BAD_ARGUMENT, ERR_CANNOT_HANDLE, Checks, Desktop, Server,
                          desktop_folder, free_port, sha256, tree_digest)

PASSCODE = "7319"
ALPHA = "desk-alpha-5f2c91"
BRAVO = "desk-bravo-0be7d4"
CHARLIE = "desk-charlie-93aa10"
UNPAIRED = "desk-unpaired-44d0c8"
LONG_ID = "L" + "q" * 126 + "Z"  # 128 bytes: the longest id a desktop may pair with
BAD_IDS = [
    ("slash", b"desk/slash-7a"),
    ("backslash", b"desk\\back-7a"),
    ("leading dot", b".desk-dot-7a"),
    ("dot dot", b".."),
    ("129 bytes", b"M" * 129),
    ("tab", b"desk\ttab-7a"),
    ("not ASCII", "desk-caf\u00e9-7a".encode()),
    ("DEL", b"desk\x7fdel-7a"),
]


class Scenario:
    """A named step with a hard deadline (SIGALRM), so that a stalled server fails the step."""

    def __init__(self, checks, name, seconds=20):
        self.checks, self.name, self.seconds = checks, name, seconds

    def __enter__(self):
        print("--", self.name, flush=True)
        self.started = time.monotonic()

        def expired(signum, frame):
            raise TimeoutError("scenario %r passed its %d s deadline" % (self.name, self.seconds))

        signal.signal(signal.SIGALRM, expired)
        signal.setitimer(signal.ITIMER_REAL, self.seconds)
        return self

    def __exit__(self, kind, value, tb):
        signal.setitimer(signal.ITIMER_REAL, 0)
        if kind is not None and issubclass(kind, Exception):
            self.checks.expect(False, "%s: %s: %s" % (self.name, kind.__name__, value))
            return True
        return False


class Run:
    def __init__(self, ostsync, tmp):
        self.c = Checks()
        self.tmp = tmp
        self.home = os.path.join(tmp, "home")
        self.canary = os.path.join(tmp, "canary")
        self.srv = Server(ostsync, self.home, passcode=PASSCODE,
                          log_path=os.path.join(tmp, "server.log"))
        self.make_canary()

    def make_canary(self):
        os.makedirs(os.path.join(self.canary, "dir"))
        with open(os.path.join(self.canary, "secret.txt"), "wb") as f:
            f.write(b"outside the desktop's folder\n")
        with open(os.path.join(self.canary, "dir", "deep.txt"), "wb") as f:
            f.write(b"deeper\n")

    def desk(self, desktop_id, name=None):
        return Desktop(self.srv.port, desktop_id, name or (desktop_id.split("-") + ["long"])[1].title())

    def folder(self, desktop_id, *parts):
        return os.path.join(desktop_folder(self.home, desktop_id), *parts)

    def accounts(self):
        return os.path.dirname(desktop_folder(self.home, "x"))

    def prefs(self):
        path = os.path.join(self.home, "preferences.ini")
        return open(path, "rb").read() if os.path.exists(path) else b""

    def indexed(self, rel):
        """Whether the file-name index (search.db) holds A's `rel`; its paths are stored
        relative to the user-documents folder."""
        path = os.path.join(self.home, "Documents", ".hidden", "search.db")
        if not os.path.exists(path):
            return None
        db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
        try:
            rows = [r[0] for r in db.execute("SELECT file_path FROM file_list")]
        finally:
            db.close()
        return any(r.endswith("/%s/%s" % (ALPHA, rel)) for r in rows)

    def result(self, reply, want, what):
        return self.c.equal(reply.result, want, what)

    def in_sync(self, desk, what):
        """CONNECT where the sync may still be open from the command before: either is fine."""
        reply = desk.connect()
        self.c.expect(reply.result in ("OK", "ALREADYCONNECTED"), "%s: %s" % (what, reply.result))

    def refused(self, reply, what):
        """ERROR with kErrBadArgument: the answer to a path that would leave the folder."""
        ok = self.result(reply, "ERROR", what)
        if ok:
            self.c.equal(reply.get("ERRORCODE"), str(ERR_BAD_ARGUMENT), what + " ERRORCODE")

    # -- pairing -----------------------------------------------------------------------------
    def pairing(self):
        c, srv = self.c, self.srv
        a, b, ch = self.desk(ALPHA), self.desk(BRAVO), self.desk(CHARLIE)
        with Scenario(c, "pairing"):
            self.result(a.pair(PASSCODE), "INVALIDCODE", "PAIR before any passcode was shown")
            srv.control("pair")
            self.result(a.pair("0001"), "INVALIDCODE", "PAIR with a wrong passcode")
            self.result(a.pair(PASSCODE), "OK", "PAIR with the shown passcode")
            prefs = self.prefs()
            for text in (ALPHA, "DT_Name", "DT_Identifier", "Alpha", "DT_AccountList"):
                c.expect(text.encode() in prefs, "preferences after pairing hold %r" % text)
            c.expect(os.path.isdir(self.folder(ALPHA)), "the paired desktop's folder exists")
            # A success closes the screen: the shown passcode is now out of its mode.
            self.result(a.pair(PASSCODE), "INVALIDMODE", "PAIR with the last passcode, screen closed")
            self.result(a.pair("0002"), "INVALIDCODE", "PAIR with another passcode, screen closed")
            srv.control("pair")
            self.result(a.pair(PASSCODE), "ALREADYPAIRED", "PAIR of a paired desktop")
            srv.control("pair")
            self.result(b.pair(PASSCODE), "OK", "PAIR of a second desktop")
            srv.control("pair")
            self.result(self.desk(LONG_ID).pair(PASSCODE), "OK", "PAIR with a 128-byte id")
        with Scenario(c, "three wrong passcodes end pairing"):
            srv.control("pair")
            for code in ("1111", "2222", "3333"):
                self.result(ch.pair(code), "INVALIDCODE", "wrong passcode " + code)
            self.result(ch.pair(PASSCODE), "INVALIDMODE", "the right passcode after three wrong")
            c.expect(not os.path.exists(self.folder(CHARLIE)), "no folder for the refused desktop")
            c.expect(CHARLIE.encode() not in self.prefs(), "the refused desktop is not stored")
            srv.control("pair")
            self.result(ch.pair(PASSCODE), "OK", "a new appearance accepts PAIR again")
        with Scenario(c, "bad PAIR ids"):
            before = tree_digest(self.accounts())
            prefs = self.prefs()
            for label, bad in BAD_IDS:
                srv.control("pair")
                reply = Desktop(srv.port, "", "Bad").exchange(
                    [("OSTXCOMMAND", "PAIR"), ("DESKTOPNAME", "Bad"), ("DESKTOPID", bad),
                     ("PASSCODE", PASSCODE)])
                self.result(reply, "ERROR", "PAIR with an id: " + label)
            srv.control("pair")
            reply = Desktop(srv.port, "", "Bad").exchange(
                [("OSTXCOMMAND", "PAIR"), ("DESKTOPNAME", "Bad"), ("DESKTOPID", ""),
                 ("PASSCODE", PASSCODE)])
            self.result(reply, CLOSED, "PAIR with an empty id")
            srv.control("unpair")
            c.equal(tree_digest(self.accounts()), before, "bad ids create nothing")
            c.equal(self.prefs(), prefs, "bad ids store nothing")

    # -- CONNECT and DISCONNECT --------------------------------------------------------------
    def connecting(self):
        c = self.c
        a, b, u = self.desk(ALPHA), self.desk(BRAVO), self.desk(UNPAIRED)
        with Scenario(c, "CONNECT"):
            reply = u.connect()
            c.equal(reply.props, [("MAJOR-VERSION", "1"), ("MINOR-VERSION", "2"),
                                  ("OSTXREPLY", "NOTPAIRED")], "CONNECT of an unpaired desktop")
            reply = a.connect()
            c.equal(reply.props, [("MAJOR-VERSION", "1"), ("MINOR-VERSION", "2"),
                                  ("OSTXREPLY", "OK")], "CONNECT of a paired desktop")
            reply = a.connect()
            c.equal(reply.names(), ["MAJOR-VERSION", "MINOR-VERSION", "OSTXREPLY"],
                    "a second CONNECT's properties")
            self.result(reply, "ALREADYCONNECTED", "a second CONNECT")
            self.result(b.connect(), "ALREADYCONNECTED", "another desktop's CONNECT during a sync")
            self.result(b.pair(PASSCODE), "ALREADYCONNECTED", "PAIR during a sync")
            self.result(a.disconnect(), "OK", "DISCONNECT")
            self.result(u.disconnect(), "NOTPAIRED", "DISCONNECT of an unpaired desktop")
            for major in ("2", "0", None):
                self.result(a.connect(major), "OK", "CONNECT with MAJOR-VERSION %r" % major)
                self.result(a.disconnect(), "OK", "DISCONNECT after MAJOR-VERSION %r" % major)
            reply = a.exchange([("OSTXCOMMAND", "CONNECT"), ("DESKTOPID", ALPHA)])
            self.result(reply, CLOSED, "CONNECT without DESKTOPNAME")
            self.result(a.connect(), "OK", "CONNECT after one without a name")
            self.result(a.disconnect("3"), "OK", "DISCONNECT with three conflicts")

    # -- the file and folder commands ---------------------------------------------------------
    def fixture(self):
        """A's folder: Q (the listing case), Q2 (names to escape or leave out), E (empty)."""
        root = self.folder(ALPHA)
        files = {
            "Q/a.doc": b"a.doc bytes",
            "Q/.DS_Store": b"finder",
            "Q/Sub/inner.txt": b"not listed",
            "Q2/a&b <\"c\">.doc": b"escaped",
            "Q2/ctl\x01name.doc": b"left out",
            "Sub/a.doc": b"to recycle",
            "empty.bin": b"",
            "keep.txt": b"keep me",
        }
        for rel, data in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        os.makedirs(os.path.join(root, "E"))
        os.symlink(self.canary, os.path.join(root, "Q2", "link"))
        os.mkfifo(os.path.join(root, "Q2", "fifo"))
        with open(os.path.join(root, "huge.bin"), "wb") as f:
            f.truncate(1 << 31)  # sparse: sizes are signed 32-bit on the wire
        return files

    def listing(self, reply, what):
        try:
            root = ET.fromstring(reply.body)
        except ET.ParseError as e:
            self.c.expect(False, "%s: listing is not XML (%s): %r" % (what, e, reply.body[:200]))
            return {}
        self.c.equal(root.tag, "SET", what + " root")
        return {item.get("PATH"): (item.get("TYPE"), item.get("LMOD")) for item in root}

    def commands(self):
        c = self.c
        a = self.desk(ALPHA)
        self.fixture()
        root = self.folder(ALPHA)
        with Scenario(c, "listing"):
            self.result(a.connect(), "OK", "CONNECT before the commands")
            reply = a.query_folder("Q")
            self.result(reply, "OK", "QUERYFOLDER Q")
            c.equal(reply.get("BODY-SIZE"), str(len(reply.body)), "BODY-SIZE is the body's length")
            items = self.listing(reply, "QUERYFOLDER Q")
            mtime = str(int(os.stat(os.path.join(root, "Q", "a.doc")).st_mtime))
            c.equal(items, {"Q/a.doc": ("2", mtime),
                            "Q/Sub": ("1", str(int(os.stat(os.path.join(root, "Q/Sub")).st_mtime)))},
                    "QUERYFOLDER lists a.doc and Sub, not .DS_Store nor Sub's files")
            c.expect(reply.body.startswith(b"\n<SET>\n\t<FSOBJ TYPE=\""), "the listing's layout")
            reply = a.query_folder("Q2")
            items = self.listing(reply, "QUERYFOLDER Q2")
            c.equal(sorted(items), ["Q2/a&b <\"c\">.doc"],
                    "names escaped; control characters, links and FIFOs left out")
            reply = a.query_folder("E")
            c.equal((reply.result, reply.get("BODY-SIZE"), reply.body),
                    ("OK", "12", b"\n<SET></SET>"), "QUERYFOLDER of an empty folder")
            self.result(a.query_folder("nope"), "FOLDERDOESNOTEXIST", "QUERYFOLDER of nothing")
        with Scenario(c, "folders"):
            self.result(a.folder_exists("Q/a.doc"), "FOLDERDOESEXIST", "FOLDEREXIST of a file")
            self.result(a.folder_exists("nope"), "FOLDERDOESNOTEXIST", "FOLDEREXIST of nothing")
            self.result(a.exchange([("OSTXCOMMAND", "FOLDEREXIST"), ("DESKTOPID", ALPHA)]),
                        "ERROR", "FOLDEREXIST without FOLDERNAME")
            self.result(a.create_folder("N1/N2/N3"), "OK", "CREATEFOLDER with parents")
            c.expect(os.path.isdir(os.path.join(root, "N1/N2/N3")), "CREATEFOLDER made the tree")
            self.result(a.create_folder("N1/N2"), "FOLDERDOESEXIST", "CREATEFOLDER of a folder")
            self.result(a.create_folder("keep.txt"), "FOLDERDOESEXIST", "CREATEFOLDER of a file")
        with Scenario(c, "uploads"):
            data = os.urandom(1000)
            reply = a.add_file("N1/f.bin", data)
            self.result(reply, "OK", "ADDFILE")
            c.equal(reply.names(), ["OSTXREPLY", "MODDATE"], "ADDFILE's reply")
            path = os.path.join(root, "N1/f.bin")
            c.equal(sha256(open(path, "rb").read()), sha256(data), "ADDFILE's bytes")
            c.equal(reply.get("MODDATE"), str(int(os.stat(path).st_mtime)), "MODDATE is the mtime")
            c.equal(self.indexed("N1/f.bin"), True, "ADDFILE's file is in the index")
            data2 = b"replaced"
            self.result(a.add_file("N1/f.bin", data2), "OK", "ADDFILE over a file")
            c.equal(open(path, "rb").read(), data2, "ADDFILE replaced the file")
            self.result(a.add_file("nofolder/f.bin", b"x" * 10), "ERROR", "ADDFILE into no folder")
            c.expect(not os.path.exists(os.path.join(root, "nofolder")), "no folder made for it")
            self.result(a.add_file("N1/N2", b"folder replaced"), "OK", "ADDFILE over a folder")
            c.equal(open(os.path.join(root, "N1/N2"), "rb").read(), b"folder replaced",
                    "the folder gave way to the file")
            big = os.urandom(150000)
            before = tree_digest(root)
            replies = []
            for at in (0, 64000, 128000):
                replies.append(a.add_chunk("up.bin", big[at:at + 64000], 150000))
                if at < 128000:
                    c.equal(tree_digest(root), before, "nothing visible after a chunk at %d" % at)
            c.equal([r.result for r in replies], ["OK", "OK", "OK"], "three chunks' replies")
            c.equal([r.names() for r in replies],
                    [["OSTXREPLY"], ["OSTXREPLY"], ["OSTXREPLY", "MODDATE"]],
                    "MODDATE only after the last chunk")
            c.equal(sha256(open(os.path.join(root, "up.bin"), "rb").read()), sha256(big),
                    "the chunked upload's bytes")
            c.equal(self.indexed("up.bin"), True, "the chunked upload is in the index")
            # CANCELPENDINGOPP ends an upload; the next chunk starts a new file.
            self.result(a.add_chunk("gone.bin", big[:64000], 150000), "OK", "a first chunk")
            self.result(a.cancel_pending(), "OK", "CANCELPENDINGOPP")
            replies = a.add_in_chunks("after.bin", big[:100000])
            c.equal([r.result for r in replies], ["OK", "OK"], "a new upload after the cancel")
            c.expect(not os.path.exists(os.path.join(root, "gone.bin")), "the cancelled upload left nothing")
            c.equal(open(os.path.join(root, "after.bin"), "rb").read(), big[:100000],
                    "the upload after the cancel")
        with Scenario(c, "downloads"):
            got, replies = a.get_in_chunks("up.bin")
            c.equal([len(r.body) for r in replies], [64000, 64000, 22000], "chunk sizes")
            c.equal({r.get("FILE-SIZE") for r in replies}, {"150000"}, "FILE-SIZE in every chunk")
            c.equal(replies[0].names(), ["OSTXREPLY", "MODDATE", "FILE-SIZE", "CHUNKSIZE"],
                    "GETFILECHUNK's reply")
            c.equal(sha256(got), sha256(big), "the chunked download's bytes")
            again = a.get_chunk("up.bin")
            c.equal((again.get("CHUNKSIZE"), again.body == big[:64000]), ("64000", True),
                    "a fourth GETFILECHUNK opens the file again")
            self.result(a.cancel_pending(), "OK", "CANCELPENDINGOPP ends the download")
            reply = a.get_file("up.bin")
            c.equal((reply.result, reply.get("FILE-SIZE"), sha256(reply.body)),
                    ("OK", "150000", sha256(big)), "GETFILE")
            c.equal(reply.names(), ["OSTXREPLY", "MODDATE", "FILE-SIZE"], "GETFILE's reply")
            reply = a.get_file("empty.bin")
            c.equal((reply.result, reply.get("FILE-SIZE"), reply.body), ("OK", "0", b""),
                    "GETFILE of an empty file ends after its header")
            self.result(a.get_file("nope.bin"), "FILEDOESNOTEXIST", "GETFILE of nothing")
            self.result(a.get_chunk("nope.bin"), "FILEDOESNOTEXIST", "GETFILECHUNK of nothing")
            for reply, what in ((a.get_file("huge.bin"), "GETFILE"),
                                (a.get_chunk("huge.bin"), "GETFILECHUNK")):
                c.equal((reply.result, reply.get("ERRORCODE")), ("ERROR", str(ERR_CANNOT_HANDLE)),
                        what + " of a 2 GiB file")
            # A GETFILECHUNK for another PATH ends the open download and starts its own.
            first = a.get_chunk("up.bin")
            other = a.get_chunk("after.bin")
            c.equal((first.body == big[:64000], other.get("FILE-SIZE"), other.body == big[:64000]),
                    (True, "100000", True), "GETFILECHUNK of another PATH starts its own download")
            self.result(a.cancel_pending(), "OK", "CANCELPENDINGOPP after the downloads")
        with Scenario(c, "delete and recycle"):
            self.result(a.recycle("Sub/a.doc"), "OK", "MOVETORECYCLE")
            lost = os.path.join(root, "Lost & Found", "Sub", "a.doc")
            c.equal(open(lost, "rb").read(), b"to recycle", "recycled into Lost & Found/Sub")
            with open(os.path.join(root, "Sub", "a.doc"), "wb") as f:
                f.write(b"second copy")
            self.result(a.recycle("Sub/a.doc"), "OK", "MOVETORECYCLE over a recycled file")
            c.equal(open(lost, "rb").read(), b"second copy", "the recycled file was replaced")
            self.result(a.recycle("Sub/a.doc"), "FILEDOESNOTEXIST", "MOVETORECYCLE of nothing")
            self.result(a.delete("N1"), "OK", "DELETEFILEORFOLDER of a tree")
            c.expect(not os.path.lexists(os.path.join(root, "N1")), "the tree is gone")
            c.equal(self.indexed("N1/f.bin"), False, "the deleted tree's files leave the index")
            self.result(a.delete("N1"), "FILEDOESNOTEXIST", "DELETEFILEORFOLDER of nothing")
            self.result(a.exchange([("OSTXCOMMAND", "DELETEFILEORFOLDER"), ("DESKTOPID", ALPHA)]),
                        "ERROR", "DELETEFILEORFOLDER without PATH")
            self.result(a.exchange([("OSTXCOMMAND", "MOVETORECYCLE"), ("DESKTOPID", ALPHA)]),
                        "ERROR", "MOVETORECYCLE without PATH")
            self.result(a.disconnect(), "OK", "DISCONNECT after the commands")

    # -- server states: a document open, the user's cancel, the idle timeout ----------------------
    def states(self):
        c, srv = self.c, self.srv
        a = self.desk(ALPHA)
        with Scenario(c, "document open"):
            srv.control("state 1")
            self.result(a.ping(), "OK", "PING while a document is open")
            self.result(a.connect(), "NOTREADYTOSYNC", "CONNECT while a document is open")
            srv.control("state 0")
            self.result(a.connect(), "OK", "CONNECT after the document closed")
            srv.control("state 1")
            self.result(a.folder_exists("Q"), "NOTREADYTOSYNC", "FOLDEREXIST while a document is open")
            srv.control("state 0")
            self.result(a.folder_exists("Q"), "FOLDERDOESEXIST", "the sync goes on after it closed")
            self.result(a.disconnect(), "OK", "DISCONNECT")
        with Scenario(c, "cancel"):
            self.result(a.connect(), "OK", "CONNECT")
            srv.control("cancel")
            self.result(a.folder_exists("Q"), "CANCELED", "the first command after a cancel")
            self.result(a.folder_exists("Q"), "NOTPAIRED", "the cancel ended the sync")
            self.result(a.connect(), "OK", "CONNECT after the cancel")
            srv.control("cancel")
            self.result(a.connect(), "OK", "CONNECT clears a cancel")
            self.result(a.folder_exists("Q"), "FOLDERDOESEXIST", "served after CONNECT cleared it")
            srv.control("cancel")
            self.result(a.disconnect(), "CANCELED", "DISCONNECT after a cancel")
            self.result(a.connect(), "OK", "CONNECT after the cancelled DISCONNECT")
            self.result(a.disconnect(), "OK", "and a normal DISCONNECT")
        with Scenario(c, "idle timeout"):
            self.result(a.connect(), "OK", "CONNECT")
            time.sleep(srv.idle_ms / 1000 + 1.0)
            self.result(a.ping(), "OK", "PING after the idle timeout")
            self.result(a.folder_exists("Q"), "NOTPAIRED", "the idle timeout ended the sync")
            self.result(a.connect(), "OK", "CONNECT after the idle timeout")
            self.result(a.disconnect(), "OK", "DISCONNECT")

    # -- paths that would leave the desktop's folder --------------------------------------------
    def security(self):
        c = self.c
        a = self.desk(ALPHA)
        root = self.folder(ALPHA)
        outside = os.path.join(self.accounts(), "x")
        with open(outside, "wb") as f:
            f.write(b"a sibling of the desktops")
        link = os.path.join(root, "out")

        def plant():
            if os.path.lexists(link) and not os.path.islink(link):
                shutil.rmtree(link) if os.path.isdir(link) else os.unlink(link)
            if not os.path.lexists(link):
                os.symlink(self.canary, link)

        plant()
        canary = tree_digest(self.canary)
        others = {d: tree_digest(os.path.join(self.accounts(), d))
                  for d in (BRAVO, CHARLIE, LONG_ID)}
        sibling = open(outside, "rb").read()
        body = b"z" * 70000
        commands = {
            "ADDFILE": lambda p: a.add_file(p, body),
            "ADDFILECHUNK": lambda p: a.add_chunk(p, body[:64000], 150000),
            "GETFILE": a.get_file,
            "GETFILECHUNK": a.get_chunk,
            "FOLDEREXIST": a.folder_exists,
            "CREATEFOLDER": a.create_folder,
            "QUERYFOLDER": a.query_folder,
            "DELETEFILEORFOLDER": a.delete,
            "MOVETORECYCLE": a.recycle,
        }
        # What "/" (the desktop's folder itself) may give, command by command.
        root_answers = {
            "ADDFILE": None, "ADDFILECHUNK": None, "DELETEFILEORFOLDER": None,
            "MOVETORECYCLE": None, "GETFILE": {"ERROR"}, "GETFILECHUNK": {"ERROR"},
            "FOLDEREXIST": {"FOLDERDOESEXIST"}, "CREATEFOLDER": {"FOLDERDOESEXIST"},
            "QUERYFOLDER": {"OK"},
        }
        not_found = {"ERROR", "FILEDOESNOTEXIST", "FOLDERDOESNOTEXIST"}
        with Scenario(c, "paths out of the folder", seconds=60):
            self.result(a.connect(), "OK", "CONNECT")
            for path in ("../x", "a/../../x", "/..", "./a", "..", "."):
                for name, run in commands.items():
                    self.refused(run(path), "%s %r" % (name, path))
            for name, run in commands.items():
                what = "%s '/'" % name
                reply = run("/")
                if root_answers[name] is None:
                    self.refused(reply, what)
                else:
                    c.expect(reply.result in root_answers[name], "%s: %s" % (what, reply.result))
                c.expect(os.path.isdir(root) and os.path.exists(os.path.join(root, "keep.txt")),
                         what + " leaves the folder in place")
            for path in ("out/secret.txt", "out/dir", "out/new", "out/dir/new"):
                for name, run in commands.items():
                    reply = run(path)
                    c.expect(reply.result in not_found,
                             "%s through a link out %r: %s" % (name, path, reply.result))
                    c.expect(b"outside the desktop" not in reply.body, name + " read the canary")
                    plant()
            for name in ("DELETEFILEORFOLDER", "MOVETORECYCLE"):
                reply = commands[name]("out")
                c.expect(reply.result in {"OK", "ERROR"}, "%s of the link itself: %s"
                         % (name, reply.result))
                plant()
            # Lost & Found itself made a link out: a recycle must not follow it.
            lost = os.path.join(root, "Lost & Found")
            if os.path.lexists(lost):
                shutil.rmtree(lost)
            os.symlink(self.canary, lost)
            reply = a.recycle("keep.txt")
            c.expect(reply.result != "OK", "MOVETORECYCLE through a Lost & Found link: %s"
                     % reply.result)
            c.expect(os.path.exists(os.path.join(root, "keep.txt")), "keep.txt stays")
            os.unlink(lost)
            self.result(a.disconnect(), "OK", "DISCONNECT")
            c.equal(tree_digest(self.canary), canary, "the canary tree is untouched")
            c.equal(open(outside, "rb").read(), sibling, "the sibling file is untouched")
            for d, digest in others.items():
                c.equal(tree_digest(os.path.join(self.accounts(), d)), digest,
                        "the other desktop %s is untouched" % d[:20])

    # -- malformed requests and requests out of turn ---------------------------------------------
    def abuse(self):
        c, srv = self.c, self.srv
        a, b = self.desk(ALPHA), self.desk(BRAVO)
        root = self.folder(ALPHA)
        with Scenario(c, "malformed headers"):
            reply = a.exchange(None, raw=b"A" * 16000 + b":" + b"B" * 4000)
            self.result(reply, CLOSED, "a header of 16,000 bytes without NUL")
            reply = a.exchange(None, raw=b"junk\rOSTXCOMMAND:PING\r\0")
            self.result(reply, CLOSED, "a line without a colon before the last")
            self.result(a.exchange([("DESKTOPID", ALPHA)]), "UNKNOWNCOMMAND", "no OSTXCOMMAND")
            self.result(a.exchange([("OSTXCOMMAND", "ping")]), "UNKNOWNCOMMAND", "ping in lower case")
            self.result(a.exchange([("OSTXCOMMAND", "FORMAT")]), "UNKNOWNCOMMAND", "an unknown command")
            self.result(a.ping(), "OK", "PING after the malformed headers")
        with Scenario(c, "numbers"):
            self.result(a.connect(), "OK", "CONNECT")
            for value in ("99999999999", "-5", "12abc", "0", "", "4294967306"):
                reply = a.exchange([("OSTXCOMMAND", "ADDFILE"), ("DESKTOPID", ALPHA),
                                    ("PATH", "num.bin"), ("FILESIZE", value)], body=b"y" * 12)
                self.result(reply, CLOSED, "ADDFILE with FILESIZE %r" % value)
                reply = a.exchange([("OSTXCOMMAND", "ADDFILECHUNK"), ("DESKTOPID", ALPHA),
                                    ("PATH", "num.bin"), ("FILESIZE", "12"),
                                    ("CHUNKSIZE", value)], body=b"y" * 12)
                self.result(reply, CLOSED, "ADDFILECHUNK with CHUNKSIZE %r" % value)
                c.expect(not os.path.exists(os.path.join(root, "num.bin")),
                         "nothing stored for %r" % value)
                self.in_sync(a, "CONNECT again after %r" % value)
            reply = a.add_file("long.bin", b"0123456789" + b"beyond the size", filesize=10)
            self.result(reply, "OK", "ADDFILE with a body longer than FILESIZE")
            c.equal(open(os.path.join(root, "long.bin"), "rb").read(), b"0123456789",
                    "only FILESIZE bytes are stored")
            self.in_sync(a, "CONNECT after the long body")
        with Scenario(c, "out of turn"):
            self.result(a.disconnect(), "OK", "DISCONNECT")
            self.result(a.folder_exists("Q"), "NOTPAIRED", "FOLDEREXIST without CONNECT")
            self.result(a.get_file("keep.txt"), "NOTPAIRED", "GETFILE without CONNECT")
            self.result(a.create_folder("made"), "NOTPAIRED", "CREATEFOLDER without CONNECT")
            self.result(a.delete("keep.txt"), "NOTPAIRED", "DELETEFILEORFOLDER without CONNECT")
            self.result(a.recycle("keep.txt"), "NOTPAIRED", "MOVETORECYCLE without CONNECT")
            self.result(a.add_file("made.bin", b"m" * 100), CLOSED, "ADDFILE without CONNECT")
            self.result(a.query_folder("Q"), CLOSED, "QUERYFOLDER without CONNECT")
            c.expect(not os.path.exists(os.path.join(root, "made"))
                     and not os.path.exists(os.path.join(root, "made.bin"))
                     and os.path.exists(os.path.join(root, "keep.txt")),
                     "nothing changed without CONNECT")
            self.result(a.connect(), "OK", "CONNECT of A")
            self.result(b.folder_exists("."), "NOTPAIRED", "another desktop inside A's sync")
            self.result(b.create_folder("made"), "NOTPAIRED", "CREATEFOLDER under another id")
            self.result(a.folder_exists("Q"), "FOLDERDOESEXIST", "A is still served")
            self.result(b.add_file("made.bin", b"m" * 100), CLOSED, "ADDFILE under another id")
            c.expect(not os.path.exists(self.folder(BRAVO, "made.bin"))
                     and not os.path.exists(self.folder(BRAVO, "made"))
                     and not os.path.exists(os.path.join(root, "made.bin")),
                     "nothing written under another id")
        with Scenario(c, "a chunk with another PATH"):
            self.in_sync(a, "CONNECT")
            data = os.urandom(150000)
            self.result(a.add_chunk("c1.bin", data[:64000], 150000), "OK", "first chunk of c1")
            self.result(a.add_chunk("c2.bin", data[64000:128000], 150000), "ERROR",
                        "a chunk naming another PATH")
            self.in_sync(a, "CONNECT after the refused chunk")
            self.result(a.add_chunk("c1.bin", data[:64000], 150000), "OK", "c1 again from the start")
            self.result(a.add_chunk("c1.bin", data[64000:128000], 150001), "ERROR",
                        "a chunk naming another FILESIZE")
            self.in_sync(a, "CONNECT after the second refused chunk")
            for name in ("c1.bin", "c2.bin"):
                c.expect(not os.path.exists(os.path.join(root, name)), "nothing at " + name)
            replies = a.add_in_chunks("c1.bin", data)
            c.equal([r.result for r in replies], ["OK"] * 3, "c1 uploaded whole afterwards")
            c.equal(sha256(open(os.path.join(root, "c1.bin"), "rb").read()), sha256(data),
                    "c1's bytes")
            self.result(a.disconnect(), "OK", "DISCONNECT")
        with Scenario(c, "silent connections"):
            silent = a.connect_socket()
            started = time.monotonic()
            second = a.ping()
            self.result(second, "OK", "a PING while a silent connection is open is served")
            c.expect(time.monotonic() - started < srv.header_ms / 1000,
                     "served before the silent one timed out")
            silent.settimeout(srv.header_ms / 1000 + 5)
            c.equal(silent.recv(1), b"", "the silent connection is closed")
            waited = time.monotonic() - started
            c.expect(srv.header_ms / 1000 - 0.2 <= waited <= srv.header_ms / 1000 + 2,
                     "closed after the header time (%.2f s)" % waited)
            silent.close()
            half = a.connect_socket()
            half.sendall(b"OSTXCOMMAND:PI")
            half.settimeout(srv.header_ms / 1000 + 5)
            c.equal(half.recv(1), b"", "a connection stalled inside its header is closed")
            half.close()
            started = time.monotonic()
            self.result(a.ping(), "OK", "PING after the silent connections")
            c.expect(time.monotonic() - started < 1, "served at once")

    def logs(self):
        log = self.srv.log_text()
        secrets = [PASSCODE, ALPHA, BRAVO, CHARLIE, UNPAIRED, LONG_ID]
        secrets += [bad.decode("latin-1") for _, bad in BAD_IDS if len(bad) > 6]
        text = log.decode("latin-1")
        for secret in secrets:
            found = re.search(r"(?<![0-9A-Za-z])%s(?![0-9A-Za-z])" % re.escape(secret), text)
            self.c.expect(found is None, "the log names %r: ...%s..." % (
                secret[:24], text[max(0, found.start() - 60):found.end() + 20] if found else ""))


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    tmp = tempfile.mkdtemp(prefix="ostsync-peer-")
    run = Run(os.path.abspath(sys.argv[1]), tmp)
    try:
        run.srv.start(port=free_port())
        run.pairing()
        run.connecting()
        run.commands()
        run.states()
        run.security()
        run.abuse()
        run.c.expect(run.srv.proc.poll() is None, "the server is still running")
    finally:
        status = run.srv.stop()
    run.c.equal(status, 0, "the server's exit status on quit")
    run.logs()
    code = run.c.finish()
    if code == 0:
        shutil.rmtree(tmp, ignore_errors=True)
    else:
        print("kept for a look:", tmp)
    return code


if __name__ == "__main__":
    sys.exit(main())
