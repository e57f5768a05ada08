#!/usr/bin/python3
"""One desktop's part of a synchronisation with a running device, for a test that drives the
device's side itself (the application's own server on 127.0.0.1).

    desktop_session.py send PORT PASSCODE DESKTOPID FILE NAME
        pairs with the passcode the device shows, then in one synchronisation (CONNECT to
        DISCONNECT) uploads FILE in 64,000-byte chunks as NAME in the desktop's folder;
    desktop_session.py fetch PORT DESKTOPID NAME OUT
        in one synchronisation fetches NAME with GETFILE into OUT.

Each step's reply is printed; the exit status is 0 only when every step was answered as a
desktop expects. The whole run is bounded (30 s).
"""

import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_peer import Desktop

RUN_SECONDS = 30


def step(what, reply, want="OK"):
    print("%s: %s" % (what, reply.result), flush=True)
    if reply.result != want:
        raise AssertionError("%s answered %r (%r)" % (what, reply.result, reply.props))
    return reply


def send(port, passcode, desktop_id, path, name):
    desktop = Desktop(port, desktop_id, name="Session desktop")
    step("PAIR", desktop.pair(passcode))
    step("CONNECT", desktop.connect())
    with open(path, "rb") as f:
        data = f.read()
    replies = desktop.add_in_chunks(name, data)
    for i, reply in enumerate(replies):
        step("ADDFILECHUNK %d" % i, reply)
    if replies[-1].get("MODDATE") is None:
        raise AssertionError("the last chunk's reply has no MODDATE: %r" % replies[-1].props)
    step("DISCONNECT", desktop.disconnect())


def fetch(port, desktop_id, name, out):
    desktop = Desktop(port, desktop_id, name="Session desktop")
    step("CONNECT", desktop.connect())
    reply = step("GETFILE", desktop.get_file(name))
    if reply.closed_early or len(reply.body) != int(reply.get("FILE-SIZE") or -1):
        raise AssertionError("GETFILE gave %d bytes of %r" % (len(reply.body),
                                                             reply.get("FILE-SIZE")))
    with open(out, "wb") as f:
        f.write(reply.body)
    step("DISCONNECT", desktop.disconnect())


def main():
    signal.signal(signal.SIGALRM, lambda *_: (_ for _ in ()).throw(TimeoutError("over time")))
    signal.alarm(RUN_SECONDS)
    try:
        if len(sys.argv) == 7 and sys.argv[1] == "send":
            send(int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6])
        elif len(sys.argv) == 6 and sys.argv[1] == "fetch":
            fetch(int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5])
        else:
            print(__doc__)
            return 2
    except (AssertionError, TimeoutError, OSError, ValueError) as e:
        print("FAIL: %s: %s" % (type(e).__name__, e), flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
