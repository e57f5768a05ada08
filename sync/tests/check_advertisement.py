#!/usr/bin/python3
"""The sync service as a desktop finds it: `ostsync serve` published through a real avahi-daemon,
browsed with `avahi-browse -rpt _ostxsync._tcp`.

    check_advertisement.py OSTSYNC VERSION

Everything runs in namespaces of the check's own (unshare -rnm): a network with one tap
interface and its own address, a private /run (tmpfs) holding a system bus socket of its own,
and avahi's user mapped to the namespace's root so that the daemon runs without dropping to a
user the namespace does not have. Nothing reaches the machine's own bus, daemon or network.
Without the namespaces the check fails; it never skips.

It checks: without a daemon the server still serves and only logs that it is not advertised;
with a daemon that refuses to publish, the failure is shown and the server still serves; with
one that publishes, the browsed service carries the server's port and address and the seven TXT entries
with this build's version; a state change is published again; every daemon is stopped by pid.
"""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_peer import Checks, Desktop, Server

ADDRESS = "10.77.0.1"
INTERFACE = "tap0"
SERVICE_TYPE = "_ostxsync._tcp"
BUS_SOCKET = "/run/dbus/system_bus_socket"
RUN_SECONDS = 45
KEYS = ["DEVICEID", "DEVICENAME", "DESKTOPIDTOSYNC", "APPVERSION", "PRODUCTCODE", "SERVERSTATE",
        "TIMESTAMP"]

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
""" % BUS_SOCKET

AVAHI_CONFIG = """[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=%s
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
[rlimits]
""" % INTERFACE


def run(argv, timeout=5):
    """A set-up step: its failure ends the check with the step's own error."""
    done = subprocess.run(argv, capture_output=True, timeout=timeout)
    if done.returncode != 0:
        raise AssertionError("%s failed (%d): %s" % (" ".join(argv), done.returncode,
                                                    done.stderr.decode(errors="replace").strip()))


def wait_for(condition, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.05)
    raise TimeoutError("%s within %g s" % (what, seconds))


def txt_strings(text):
    """The quoted strings of avahi-browse's parsable TXT field."""
    return [re.sub(r"\\(.)", r"\1", s) for s in re.findall(r'"((?:[^"\\]|\\.)*)"', text)]


def browse(deadline_s=10):
    """Resolved IPv4 entries of the service type: a list of dicts (address, port, txt)."""
    done = subprocess.run(["avahi-browse", "-rpt", SERVICE_TYPE], capture_output=True,
                          timeout=deadline_s)
    found = []
    for line in done.stdout.decode(errors="replace").splitlines():
        fields = line.split(";", 9)
        if len(fields) < 10 or fields[0] != "=" or fields[2] != "IPv4":
            continue
        entries = {}
        strings = txt_strings(fields[9])
        for s in strings:
            key, _, value = s.partition("=")
            entries[key] = value
        found.append({"interface": fields[1], "address": fields[7], "port": int(fields[8]),
                      "txt": entries, "count": len(strings)})
    return found


def browse_until(match, seconds):
    """Browses again until an entry satisfies `match`; the last entries seen otherwise."""
    end = time.monotonic() + seconds
    seen = []
    while time.monotonic() < end:
        seen = browse(max(1, min(10, end - time.monotonic())))
        for entry in seen:
            if match(entry):
                return entry, seen
        time.sleep(0.2)
    return None, seen


class Daemon:
    def __init__(self, argv, log_path, env):
        self.log_path = log_path
        self.log = open(log_path, "wb")
        self.proc = subprocess.Popen(argv, stdout=self.log, stderr=subprocess.STDOUT, env=env)

    def text(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    def stop(self):
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                os.kill(self.proc.pid, signal.SIGKILL)
                self.proc.wait(5)
        self.log.close()


def start_avahi(tmp, env, name, publish_extra):
    """avahi-daemon with the check's configuration (plus `publish_extra` in [publish]), once it
    says that its start is complete."""
    config = os.path.join(tmp, name + ".conf")
    with open(config, "w") as f:
        f.write(AVAHI_CONFIG.replace("[publish]\n", "[publish]\n" + publish_extra))
    avahi = Daemon(["avahi-daemon", "-f", config, "--no-drop-root", "--no-chroot", "--no-rlimits",
                    "--no-proc-title"], os.path.join(tmp, name + "-daemon.log"), env)
    try:
        wait_for(lambda: "Server startup complete" in avahi.text() or avahi.proc.poll() is not None,
                 10, "avahi-daemon's start")
        if avahi.proc.poll() is not None:
            raise AssertionError("avahi-daemon ended: " + avahi.text())
    except (AssertionError, TimeoutError):
        avahi.stop()
        raise
    return avahi


def inside(ostsync, version, tmp):
    c = Checks()
    # The namespace's network: loopback and one tap interface with multicast and an address.
    run(["ip", "link", "set", "lo", "up"])
    run(["ip", "tuntap", "add", "dev", INTERFACE, "mode", "tap"])
    run(["ip", "link", "set", INTERFACE, "up", "multicast", "on"])
    run(["ip", "addr", "add", ADDRESS + "/24", "dev", INTERFACE])
    # A private /run: the bus socket and avahi's runtime folder are the check's own.
    run(["mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", "/run"])
    os.makedirs(os.path.dirname(BUS_SOCKET))
    # avahi-daemon insists that its runtime folder belongs to its user, whom the namespace does
    # not map: here that user is the namespace's root.
    for name, text in [("passwd", "root:x:0:0:root:/root:/bin/sh\n"
                                  "avahi:x:0:0:avahi:/run/avahi-daemon:/bin/false\n"),
                       ("group", "root:x:0:\navahi:x:0:\n")]:
        path = os.path.join(tmp, name)
        with open(path, "w") as f:
            f.write(text)
        run(["mount", "--bind", path, "/etc/" + name])
    with open(os.path.join(tmp, "bus.conf"), "w") as f:
        f.write(BUS_CONFIG)
    env = dict(os.environ)
    env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + BUS_SOCKET
    os.environ.update(env)

    daemons = []
    server = None
    try:
        bus = Daemon(["dbus-daemon", "--config-file=" + os.path.join(tmp, "bus.conf"),
                      "--nofork", "--nopidfile"], os.path.join(tmp, "dbus.log"), env)
        daemons.append(bus)
        wait_for(lambda: os.path.exists(BUS_SOCKET) or bus.proc.poll() is not None, 5,
                 "the bus socket")
        if bus.proc.poll() is not None:
            raise AssertionError("dbus-daemon ended: " + bus.text())

        # No avahi-daemon yet: the server serves all the same and says it is not advertised.
        server = Server(ostsync, os.path.join(tmp, "home"), log_path=os.path.join(tmp, "a.log"),
                        listen=ADDRESS)
        port = server.start()
        c.equal(Desktop(port, "x", host=ADDRESS).ping().result, "OK", "PING without a daemon")
        status = server.stop()
        server = None
        c.equal(status, 0, "ostsync serve's exit without a daemon")
        log = open(os.path.join(tmp, "a.log"), "rb").read().decode(errors="replace")
        c.expect("no DNS-SD daemon runs" in log and "Failed advertising server" not in log,
                 "without a daemon the missing advertisement is only logged: %r" % log[-400:])

        # A daemon that refuses to publish: the failure is shown (the alert's title is logged
        # by ostsync serve, which has no screen), and the server still serves.
        avahi = start_avahi(tmp, env, "refusing", "disable-user-service-publishing=yes\n")
        daemons.append(avahi)
        server = Server(ostsync, os.path.join(tmp, "home"),
                        log_path=os.path.join(tmp, "refusing.log"), listen=ADDRESS)
        port = server.start()
        c.equal(Desktop(port, "x", host=ADDRESS).ping().result, "OK",
                "PING with a daemon that does not publish")
        c.equal(server.stop(), 0, "ostsync serve's exit with a daemon that does not publish")
        server = None
        log = open(os.path.join(tmp, "refusing.log"), "rb").read().decode(errors="replace")
        c.equal(log.count("OSTX alert: Failed advertising server"), 1,
                "the failure shown once: %r" % log[-400:])
        daemons.pop().stop()

        avahi = start_avahi(tmp, env, "avahi", "")
        daemons.append(avahi)
        server = Server(ostsync, os.path.join(tmp, "home"), log_path=os.path.join(tmp, "b.log"),
                        listen=ADDRESS)
        started = time.time()
        port = server.start()
        entry, seen = browse_until(lambda e: e["port"] == port, 15)
        if not c.expect(entry is not None, "the service browsed with port %d: %r" % (port, seen)):
            return c
        c.equal(entry["interface"], INTERFACE, "browsed interface")
        c.equal(entry["address"], ADDRESS, "browsed address")
        c.equal(entry["count"], 7, "TXT strings")
        c.equal(sorted(entry["txt"]), sorted(KEYS), "TXT keys")
        txt = entry["txt"]
        c.expect(re.fullmatch(r"[0-9A-Za-z-]+-01", txt.get("DEVICEID", "")) is not None,
                 "DEVICEID %r ends in -01" % txt.get("DEVICEID"))
        c.equal(txt.get("DEVICENAME"), socket.gethostname(), "DEVICENAME")
        c.equal(txt.get("DESKTOPIDTOSYNC"), "", "DESKTOPIDTOSYNC")
        c.equal(txt.get("APPVERSION"), version, "APPVERSION")
        c.equal(txt.get("PRODUCTCODE"), "OSTX-IPHN-EN", "PRODUCTCODE")
        c.equal(txt.get("SERVERSTATE"), "0", "SERVERSTATE")
        stamp = int(txt.get("TIMESTAMP") or "0")
        c.expect(started - 5 <= stamp <= time.time() + 5, "TIMESTAMP %d near the start" % stamp)
        # What was found is the server: it answers at the browsed address and port.
        c.equal(Desktop(entry["port"], "x", host=entry["address"]).ping().result, "OK",
                "PING at the browsed address")

        # A document opens: the record is published again with the new state.
        server.control("state 1")
        entry, seen = browse_until(lambda e: e["port"] == port and
                                   e["txt"].get("SERVERSTATE") == "1", 10)
        c.expect(entry is not None, "SERVERSTATE 1 published again: %r" % seen)
        if entry is not None:
            c.equal(entry["count"], 7, "TXT strings after the update")
        c.equal(server.stop(), 0, "ostsync serve's exit")
        server = None
        log = open(os.path.join(tmp, "b.log"), "rb").read().decode(errors="replace")
        c.expect("Failed advertising server" not in log, "no failure with a daemon: %r" % log[-400:])
    finally:
        if server is not None:
            server.stop()
        for daemon in reversed(daemons):
            daemon.stop()
    return c


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    ostsync, version = os.path.abspath(sys.argv[1]), sys.argv[2]
    if "--inside" not in sys.argv:
        try:
            return subprocess.run(["unshare", "-rnm", sys.executable, os.path.abspath(__file__),
                                   ostsync, version, "--inside"],
                                  timeout=RUN_SECONDS + 15).returncode
        except (OSError, subprocess.TimeoutExpired) as e:
            print("FAIL: the namespaced run: %s" % e)
            return 1
    tmp = tempfile.mkdtemp(prefix="ostsync-advert-")
    signal.signal(signal.SIGALRM, lambda *_: (_ for _ in ()).throw(TimeoutError("run over time")))
    signal.alarm(RUN_SECONDS)
    try:
        c = inside(ostsync, version, tmp)
    except (AssertionError, TimeoutError, OSError, subprocess.SubprocessError) as e:
        c = Checks()
        c.expect(False, "%s: %s" % (type(e).__name__, e))
    finally:
        signal.alarm(0)
    code = c.finish()
    if code == 0:
        shutil.rmtree(tmp, ignore_errors=True)
    else:
        for name in ("dbus.log", "refusing-daemon.log", "avahi-daemon.log", "a.log",
                     "refusing.log", "b.log"):
            path = os.path.join(tmp, name)
            if os.path.exists(path):
                print("--- %s\n%s" % (name, open(path, "rb").read().decode(errors="replace")[-2000:]))
        print("kept for a look:", tmp)
    return code


if __name__ == "__main__":
    sys.exit(main())
