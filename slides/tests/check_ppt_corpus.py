#!/usr/bin/python3
"""Checks what the binary presentation model reads (`ostx ppt info`) over every .ppt and .pps of
the corpus against Apache POI's HSLF (PoiSlideShowDump, one JVM for the whole list).

Every file must open or be refused with a result code, never crash or hang; the encrypted ones
are refused with 0x07372C34. Where POI reads a file and ostx opens it, both must agree on the
current user's edit, the chain of edits with each edit's persist directory, the master, slide
and notes lists, the fonts and the pictures (matched by their place in "Pictures": POI's bytes
less the header it puts before WMF, PICT and DIB data). Properties must agree with `ostx props`,
and pictures of every kind must be drawn by `ostx picture` (the first of its kind in a file, for
at most DRAWN_PER_KIND files a kind, so that the check stays short; a PICT file is the data
behind a 512-byte header, as on disk; the other kinds are drawn as delivered).

usage: check_ppt_corpus.py CORPUS_DIR POI_CLASSES OSTX
"""
import concurrent.futures
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "testsupport"))
import peer_verdicts  # noqa: E402
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "ostx", "tests"))
import ostx_batches  # noqa: E402

JARS = ["/usr/share/java/poi-scratchpad.jar", "/usr/share/java/poi.jar",
        "/usr/share/java/commons-collections4.jar", "/usr/share/java/commons-io.jar",
        "/usr/share/java/commons-math3.jar", "/usr/share/java/commons-codec.jar"]
ENCRYPTED = {"Password_Protected-hello.ppt", "Password_Protected-56-hello.ppt",
             "Password_Protected-np-hello.ppt", "cryptoapi-proc2356.ppt",
             "rc4cryptoapi_password.ppt"}
# Files POI reads that the model refuses, with the reason.
REFUSED = {
    # Its chain of edits returns to an edit it has read: POI stops quietly, the model refuses it.
    "57272_corrupted_usereditatom.ppt": "0x07372C3C",
}
COMPARED = ("current", "edit", "persist", "master", "slide", "notes", "font")
TIMEOUT = 60
DRAWN_PER_KIND = 4
CODE = re.compile(rb"\(0x0737[0-9A-F]{4}\)")


def presentations(corpus):
    found = []
    for folder, _, names in os.walk(corpus):
        for name in names:
            if name.lower().endswith((".ppt", ".pps")):
                found.append(os.path.join(folder, name))
    return sorted(found)


def poi_dumps(classes, files):
    run = peer_verdicts.run("poi-slide-show-dump",
                            ["/usr/bin/java", "-cp", ":".join([classes] + JARS),
                             "PoiSlideShowDump"] + files, files, peer_verdicts.POI_PACKAGES,
                            sources=[os.path.join(os.path.dirname(os.path.abspath(__file__)), "PoiSlideShowDump.java")],
                            args=["PoiSlideShowDump"], timeout=600)
    dumps, current = {}, None
    for line in run.stdout.decode("utf-8", "replace").splitlines():
        if line.startswith("file\t"):
            current = line[5:]
            dumps[current] = []
        elif current is not None:
            dumps[current].append(line)
    return dumps


def picture_lines(lines, ours):
    """offset -> (kind, length, crc) of our pictures ("picture INDEX OFFSET ..."), or of POI's
    ("picture OFFSET TYPE ...")."""
    out = {}
    for line in lines:
        f = line.split("\t")
        if f[0] == "picture":
            fields = f[2:] if ours else f[1:]
            out[fields[0]] = tuple(fields[1:4])
    return out


PICT_KIND = 7


def render(ostx, path, pictures, scratch):
    """Pictures (index, kind) written out by `ostx ppt picture` and drawn by `ostx picture`."""
    problems = []
    for index, kind in pictures:
        data = os.path.join(scratch, "pic-%d" % index)
        png = data + ".png"
        run = subprocess.run([ostx, "ppt", "picture", path, str(index), data],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
        if run.returncode != 0:
            problems.append("picture %d not written: %s" % (index, run.stderr.decode()))
            continue
        if kind == PICT_KIND:
            with open(data, "rb") as f:
                body = f.read()
            with open(data, "wb") as f:
                f.write(bytes(512) + body)
        run = subprocess.run([ostx, "picture", data, png, "--size", "64x64"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
        if run.returncode != 0 or not os.path.getsize(png):
            problems.append("picture %d not drawn: %s" % (index, run.stderr.decode()))
    return problems


def main():
    corpus, classes, ostx = sys.argv[1:4]
    files = presentations(corpus)
    if len(files) < 50:
        print("too few presentations in %s" % corpus)
        return 1
    futures = ostx_batches.run_files([ostx, "ppt", "info"], files, TIMEOUT)
    poi = poi_dumps(classes, files)
    props = {run.path: run for run in ostx_batches.file_runs(
        ostx_batches.run_files([ostx, "props"], files, TIMEOUT))}
    failures, opened, compared, to_draw, drawn = [], 0, 0, [], {}
    for run in ostx_batches.file_runs(futures):
        name = os.path.basename(run.path)
        if run.crash:
            failures.append("%s: %s" % (run.path, run.crash))
            continue
        theirs = poi.get(run.path, ["refused\tnot run"])
        poi_read = not any(line.startswith("refused\t") for line in theirs)
        if run.errors:
            text = b"".join(run.errors)
            if not CODE.search(text):
                failures.append("%s: refused without a code: %r" % (run.path, text))
            if name in ENCRYPTED and b"(0x07372C34)" not in text:
                failures.append("%s: not refused as encrypted: %r" % (run.path, text))
            if poi_read and name not in ENCRYPTED and \
                    REFUSED.get(name, "-").encode() not in text:
                failures.append("%s: POI reads it, ostx refused it: %r" % (run.path, text))
            continue
        opened += 1
        if name in ENCRYPTED:
            failures.append("%s: an encrypted file opened" % run.path)
        ours = run.out.decode("utf-8", "replace").splitlines()
        if poi_read:
            compared += 1
            mine = [line for line in ours if line.split("\t")[0] in COMPARED]
            # List entries whose object no edit lists are passed over by the model.
            listed = {line.split("\t")[1] for line in theirs if line.startswith("persist\t")}
            want = [line for line in theirs if line.split("\t")[0] in COMPARED and not (
                line.split("\t")[0] in ("master", "slide", "notes")
                and line.split("\t")[2] not in listed)]
            if mine != want:
                diff = [x for x in mine if x not in want][:3] + \
                    ["POI: " + x for x in want if x not in mine][:3]
                failures.append("%s: differs from POI: %s" % (run.path, diff))
            my_pics, poi_pics = picture_lines(ours, True), picture_lines(theirs, False)
            for offset, fields in my_pics.items():
                if fields[0] == "refused":
                    continue
                length, crc = fields[1], fields[2]
                if offset in poi_pics and poi_pics[offset][1:3] != (length, crc):
                    failures.append("%s: picture at %s: %s %s, POI %s" %
                                    (run.path, offset, length, crc, poi_pics[offset]))
        mine_props = [l for l in ours if l.split(":")[0] in ("title", "author", "description")]
        other = props.get(run.path)
        if other is not None and not other.errors:
            want_props = [l for l in other.out.decode("utf-8", "replace").splitlines()
                          if l.split(":")[0] in ("title", "author", "description")]
            if mine_props != want_props:
                failures.append("%s: properties %s, ostx props %s" %
                                (run.path, mine_props, want_props))
        pics, kinds = [], set()
        for line in ours:
            f = line.split("\t")
            if f[0] == "picture" and f[3] != "refused" and f[3] not in kinds and \
                    drawn.get(f[3], 0) < DRAWN_PER_KIND:
                kinds.add(f[3])
                drawn[f[3]] = drawn.get(f[3], 0) + 1
                pics.append((int(f[1]), int(f[3])))
        if pics:
            to_draw.append((run.path, pics))
    with tempfile.TemporaryDirectory() as scratch:
        with concurrent.futures.ThreadPoolExecutor(ostx_batches.workers()) as pool:
            jobs = []
            for n, (path, pics) in enumerate(to_draw):
                folder = os.path.join(scratch, str(n))
                os.mkdir(folder)
                jobs.append((path, pool.submit(render, ostx, path, pics, folder)))
            for path, job in jobs:
                failures.extend("%s: %s" % (path, p) for p in job.result())
    print("%d presentations, %d opened, %d compared with POI, pictures drawn by kind: %s" %
          (len(files), opened, compared, sorted(drawn.items())))
    for failure in failures:
        print(failure)
    return 1 if failures or compared < 40 else 0


if __name__ == "__main__":
    sys.exit(main())
