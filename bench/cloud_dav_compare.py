#!/usr/bin/python3
"""The cloud store's runs against apache2 mod_dav over TLS on 127.0.0.1, beside curl.

usage: cloud_dav_compare.py [--sizes 2000,10000] [--ostsync PATH] [--child-rss PATH]
                            [--unchanged-prefix "perf record -g -o FILE"]

For each size N (files, 20 to a folder) the script makes a throwaway CA, starts apache2 in the
foreground from a configuration of its own (its own ServerRoot, PidFile, DavLockDB, logs; Basic
authentication), adds an account with `ostsync cloud add`, then times through ostx_child_rss
(wall time and peak resident set of the child alone):

  first      `ostsync cloud sync ACCOUNT --full` into an empty store (every folder listed,
             every file recorded, its cache placeholder made)
  unchanged  the same run again (each folder listed once, nothing else sent)
  curl       one curl process sending the same PROPFIND (Depth 1) of every folder over one
             connection: the floor of the listing
  curl+get   the same with a GET of every file as well

and counts the PROPFINDs of the unchanged run in apache's access log. Aims: the first run
within twice curl's listing; the unchanged run ten times faster than the first; peak memory flat
in N. apache is stopped by its pid at the end of each size. --unchanged-prefix runs the
unchanged run under a profiler (its time then includes the profiler's).
"""
import argparse
import base64
import hashlib
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
USER, PASSWORD = "alice", "bench-Pa55word"
PER_FOLDER = 20


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_ca(folder):
    ext = os.path.join(folder, "server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    ca, cakey = os.path.join(folder, "ca.pem"), os.path.join(folder, "ca.key")
    cert, key, csr = (os.path.join(folder, n) for n in ("server.pem", "server.key", "server.csr"))
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    for step in (["openssl", "req", "-x509"] + ec + ["-keyout", cakey, "-out", ca, "-days", "2",
                                                      "-subj", "/CN=bench CA"],
                 ["openssl", "req"] + ec + ["-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1"],
                 ["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", cakey,
                  "-CAcreateserial", "-out", cert, "-days", "2", "-extfile", ext]):
        subprocess.run(step, check=True, capture_output=True, timeout=30)
    return ca, cert, key


def apache_config(root, port, cert, key, as_root):
    mods = "/usr/lib/apache2/modules/"
    lines = [f'ServerRoot "{root}"', "ServerName 127.0.0.1", f"Listen 127.0.0.1:{port}",
             f'PidFile "{root}/apache.pid"', f'DefaultRuntimeDir "{root}/run"',
             f"Mutex file:{root}/run default", f'ErrorLog "{root}/error.log"', "LogLevel warn",
             f'CustomLog "{root}/access.log" "%m %>s %U"']
    for m in ("mpm_event", "authn_core", "authn_file", "auth_basic", "authz_core", "authz_user",
              "dav", "dav_fs", "ssl", "socache_shmcb"):
        lines.append(f"LoadModule {m}_module {mods}mod_{m}.so")
    if as_root:
        lines += ["User www-data", "Group www-data"]
    lines += ["StartServers 1", "ServerLimit 1", "ThreadsPerChild 8", "MaxRequestWorkers 8",
              "Timeout 60", "KeepAliveTimeout 15", "MaxKeepAliveRequests 0", "SSLEngine on",
              f'SSLCertificateFile "{cert}"', f'SSLCertificateKeyFile "{key}"',
              f'SSLSessionCache "shmcb:{root}/run/ssl_scache(512000)"',
              f'DocumentRoot "{root}/www"', f'DavLockDB "{root}/lock/DavLock"',
              f'<Directory "{root}/www">', "  Require all granted", "</Directory>",
              '<Location "/dav">', "  Dav On", "  AuthType Basic", '  AuthName "dav"',
              "  AuthBasicProvider file", f'  AuthUserFile "{root}/htpasswd"',
              "  Require valid-user", "</Location>"]
    return "\n".join(lines) + "\n"


def give_to_www(path):
    if os.geteuid() != 0:
        return
    www = pwd.getpwnam("www-data")
    for d, dirs, files in os.walk(path):
        os.lchown(d, www.pw_uid, www.pw_gid)
        for n in files:
            os.lchown(os.path.join(d, n), www.pw_uid, www.pw_gid)


def child_rss(tool, argv, env=None, stdin=None):
    """Wall seconds and peak RSS (MiB) of the command alone, through ostx_child_rss."""
    with tempfile.NamedTemporaryFile("r", suffix=".rss") as out:
        r = subprocess.run([tool, out.name] + argv, env=env, input=stdin, capture_output=True,
                           text=True, timeout=1800)
        wall_ns, rss_kib, status = (int(x) for x in open(out.name).read().split())
    if status != 0 or r.returncode != 0:
        sys.exit(f"benchmark: {argv[0]} failed ({status}):\n{r.stdout[-2000:]}{r.stderr[-2000:]}")
    return wall_ns / 1e9, rss_kib / 1024.0


def run_size(n, ostsync, rss_tool, unchanged_prefix=()):
    root = tempfile.mkdtemp(prefix="ostx-bench-dav-")
    os.chmod(root, 0o755)
    home = tempfile.mkdtemp(prefix="ostx-bench-home-")
    server = None
    try:
        for sub in ("run", "lock", "www/dav/" + USER, "ca"):
            os.makedirs(os.path.join(root, sub), exist_ok=True)
        ca, cert, key = make_ca(os.path.join(root, "ca"))
        digest = base64.b64encode(hashlib.sha1(PASSWORD.encode()).digest()).decode()
        with open(os.path.join(root, "htpasswd"), "w") as f:
            f.write(f"{USER}:{{SHA}}{digest}\n")
        served = os.path.join(root, "www/dav", USER)
        folders = []
        body = b"x" * 1024
        for i in range(n):
            folder = f"f{i // PER_FOLDER:04d}"
            if i % PER_FOLDER == 0:
                os.mkdir(os.path.join(served, folder))
                folders.append(folder)
            with open(os.path.join(served, folder, f"d{i % PER_FOLDER:02d}.doc"), "wb") as f:
                f.write(body)
        give_to_www(os.path.join(root, "www"))
        give_to_www(os.path.join(root, "lock"))
        give_to_www(os.path.join(root, "htpasswd"))
        # apache gives a resource changed within the current second a weak ETag that changes
        # once the second is past: the tree settles first.
        time.sleep(1.1)
        port = free_port()
        conf = os.path.join(root, "apache.conf")
        with open(conf, "w") as f:
            f.write(apache_config(root, port, cert, key, os.geteuid() == 0))
        server = subprocess.Popen(["/usr/sbin/apache2", "-f", conf, "-DFOREGROUND"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  start_new_session=True)
        for _ in range(200):
            with socket.socket() as s:
                if s.connect_ex(("127.0.0.1", port)) == 0:
                    break
            time.sleep(0.05)
        else:
            sys.exit("benchmark: apache2 did not start: " +
                     open(os.path.join(root, "error.log")).read())
        base = f"https://127.0.0.1:{port}"

        with open(os.path.join(home, "preferences.ini"), "w") as f:
            f.write(f"[ostrane]\nkNetExtraCACertificatesFile={ca}\n")
        env = dict(os.environ, OSTX_NET_LOOPBACK_ONLY="1")
        account = f"2:{USER}"
        subprocess.run([ostsync, "cloud", "--home", home, "add", "2", USER, "--server", base,
                        "--root", f"/dav/{USER}", "--login", USER], input=PASSWORD + "\n",
                       env=env, check=True, capture_output=True, text=True, timeout=60)
        sync = [ostsync, "cloud", "--home", home, "sync", account, "--full"]
        first = child_rss(rss_tool, sync, env)
        log = os.path.join(root, "access.log")
        time.sleep(0.3)
        log_at = len(open(log).readlines())
        second = child_rss(rss_tool, list(unchanged_prefix) + sync, env)
        time.sleep(0.3)
        sent = open(log).readlines()[log_at:]
        propfinds = sum(1 for l in sent if l.startswith("PROPFIND 207"))
        others = sum(1 for l in sent if not l.startswith("PROPFIND"))

        def curl(with_get):
            cfg = os.path.join(root, "curl.cfg")
            with open(cfg, "w") as f:
                entries = [f"/dav/{USER}/"] + [f"/dav/{USER}/{d}/" for d in folders]
                for i, path in enumerate(entries):
                    if i:
                        f.write("next\n")
                    f.write(f'url = "{base}{path}"\nrequest = "PROPFIND"\nheader = "Depth: 1"\n'
                            f'output = "/dev/null"\nuser = "{USER}:{PASSWORD}"\n'
                            f'cacert = "{ca}"\nsilent\nfail\n')
                if with_get:
                    for d in folders:
                        for name in sorted(os.listdir(os.path.join(served, d))):
                            f.write(f'next\nurl = "{base}/dav/{USER}/{d}/{name}"\n'
                                    f'output = "/dev/null"\nuser = "{USER}:{PASSWORD}"\n'
                                    f'cacert = "{ca}"\nsilent\nfail\n')
            return child_rss(rss_tool, ["curl", "--config", cfg])

        floor = curl(False)
        floor_get = curl(True)
        return {"first": first, "second": second, "curl": floor, "curl_get": floor_get,
                "folders": len(folders) + 1, "propfinds": propfinds, "others": others}
    finally:
        if server is not None:
            os.killpg(server.pid, signal.SIGTERM)
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(server.pid, signal.SIGKILL)
                server.wait()
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(home, ignore_errors=True)


def main():
    build = os.path.join(HERE, "..", "build", "release")
    p = argparse.ArgumentParser()
    p.add_argument("--sizes", default="2000,10000")
    p.add_argument("--ostsync", default=os.path.join(build, "tools/ostsync/ostsync"))
    p.add_argument("--child-rss", default=os.path.join(build, "bench/ostx_child_rss"))
    p.add_argument("--unchanged-prefix", default="")
    a = p.parse_args()
    print("files  folders  first_s  first_MiB  unchanged_s  unchanged_MiB  curl_list_s"
          "  curl_list+get_s  first/curl  first/unchanged  PROPFIND(unchanged)  other requests")
    for n in (int(x) for x in a.sizes.split(",")):
        r = run_size(n, a.ostsync, a.child_rss, a.unchanged_prefix.split())
        print(f"{n:5d}  {r['folders']:7d}  {r['first'][0]:7.2f}  {r['first'][1]:9.1f}"
              f"  {r['second'][0]:11.2f}  {r['second'][1]:13.1f}  {r['curl'][0]:11.2f}"
              f"  {r['curl_get'][0]:15.2f}  {r['first'][0] / r['curl'][0]:10.2f}"
              f"  {r['first'][0] / r['second'][0]:15.1f}  {r['propfinds']:19d}  {r['others']:14d}",
              flush=True)


if __name__ == "__main__":
    main()
