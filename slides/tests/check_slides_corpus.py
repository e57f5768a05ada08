#!/usr/bin/python3
"""Opens every presentation of the corpus through the engine's interface (`ostx slides info`
and `ostx slides notes`, several files a run) and checks what it reports.

- Nothing crashes or hangs.
- A .ppt or .pps opens as format ppt exactly when the binary model opens it (`ostx ppt info`),
  and is otherwise refused with the model's own code; a compound file without the presentation
  stream is refused by recognition (0x07372C01, or 0x07372C15 for an encrypted package).
- Packages (.pptx, .ppsx, .pptm) open as packages or are refused with a code (damaged ones);
  encrypted packages, the corpus's and one made by `ostx encrypt`, with
  0x07372C15; Word and Excel files with 0x07372C01.
- For every .ppt that opens and that POI's HSLF reads (PoiSlideTitles, one JVM for the list):
  the same slide count, the same titles and the same notes, each normalised: line breaks,
  paragraph marks and runs of white space as one space, trimmed.

usage: check_slides_corpus.py CORPUS_DIR POI_CLASSES OSTX
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "testsupport"))
import peer_verdicts  # noqa: E402
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "ostx", "tests"))
import ostx_batches  # noqa: E402

JARS = ["/usr/share/java/poi-scratchpad.jar", "/usr/share/java/poi.jar",
        "/usr/share/java/commons-collections4.jar", "/usr/share/java/commons-io.jar",
        "/usr/share/java/commons-math3.jar", "/usr/share/java/commons-codec.jar"]
TIMEOUT = 60
CODE = re.compile(rb"\((0x0737[0-9A-F]{4})\)")
BINARY = (".ppt", ".pps")
PACKAGES = (".pptx", ".ppsx", ".pptm")
OTHERS = (".doc", ".xls")


def corpus_files(corpus):
    found = []
    for folder, _, names in os.walk(corpus):
        for name in names:
            if name.lower().endswith(BINARY + PACKAGES + OTHERS):
                found.append(os.path.join(folder, name))
    return sorted(found)


def unescape(text):
    """The inverse of the printed form: "\\xHH" and "\\\\"."""
    out, i = bytearray(), 0
    raw = text.encode("utf-8", "surrogateescape")
    while i < len(raw):
        if raw[i:i + 2] == b"\\\\":
            out += b"\\"
            i += 2
        elif raw[i:i + 2] == b"\\x" and i + 4 <= len(raw):
            out.append(int(raw[i + 2:i + 4], 16))
            i += 4
        else:
            out.append(raw[i])
            i += 1
    return out.decode("utf-8", "replace")


def poi_unescape(text):
    return (text.replace("\\t", "\t").replace("\\r", "\r").replace("\\n", "\n")
            .replace("\\v", "\v").replace("\\\\", "\\"))


def normalise(text):
    return " ".join(re.sub(r"[\r\n\v\t\u00a0]", " ", text).split())


def poi_slides(classes, files):
    run = peer_verdicts.run("poi-slide-titles",
                            ["/usr/bin/java", "-cp", ":".join([classes] + JARS),
                             "PoiSlideTitles"] + files, files, peer_verdicts.POI_PACKAGES,
                            sources=[os.path.join(os.path.dirname(os.path.abspath(__file__)), "PoiSlideTitles.java")],
                            args=["PoiSlideTitles"], timeout=600)
    found, current = {}, None
    for line in run.stdout.decode("utf-8", "replace").splitlines():
        fields = line.split("\t")
        if fields[0] == "file":
            current = {"count": None, "slides": []}
            found[line[5:]] = current
        elif current is None:
            continue
        elif fields[0] == "refused":
            current["count"] = None
        elif fields[0] == "count":
            current["count"] = int(fields[1])
        elif fields[0] == "slide" and len(fields) >= 4:
            current["slides"].append((poi_unescape(fields[2]), poi_unescape(fields[3])))
    return found


def our_info(out):
    """(format, slide count, [titles]) from `ostx slides info`."""
    fmt, count, titles = None, None, []
    for line in out.decode("utf-8", "replace").splitlines():
        if line.startswith("format: "):
            fmt = line[8:]
        elif line.startswith("slides: "):
            count = int(line[8:])
        elif line.startswith("slide "):
            match = re.match(r'slide \d+: \d+x\d+( notes)? title "(.*)"$', line)
            titles.append(unescape(match.group(2)) if match else None)
    return fmt, count, titles


def our_notes(out):
    notes = []
    for line in out.decode("utf-8", "replace").splitlines():
        match = re.match(r'slide \d+: "(.*)"$', line)
        if match:
            notes.append(unescape(match.group(1)))
    return notes


def first_code(errors):
    match = CODE.search(b"".join(errors))
    return match.group(1).decode() if match else None


def main():
    corpus, classes, ostx = sys.argv[1:4]
    files = corpus_files(corpus)
    binary = [f for f in files if f.lower().endswith(BINARY)]
    if len(binary) < 50:
        print("too few presentations in %s" % corpus)
        return 1
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        # A package encrypted here: refused as encrypted, like the corpus's own.
        plain = next((f for f in files if f.lower().endswith(".pptx")), None)
        made = os.path.join(scratch, "made-encrypted.pptx")
        if plain is None or subprocess.run([ostx, "encrypt", plain, made, "--password", "pw"],
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                           timeout=TIMEOUT).returncode != 0:
            failures.append("could not make an encrypted package from %s" % plain)
        else:
            files.append(made)
        info = {r.path: r for r in ostx_batches.file_runs(
            ostx_batches.run_files([ostx, "slides", "info"], files, TIMEOUT))}
        model = {r.path: r for r in ostx_batches.file_runs(
            ostx_batches.run_files([ostx, "ppt", "info"], binary, TIMEOUT))}
        poi = poi_slides(classes, binary)
        opened = [p for p in binary if not info[p].crash and not info[p].errors]
        notes = {r.path: r for r in ostx_batches.file_runs(
            ostx_batches.run_files([ostx, "slides", "notes"], opened, TIMEOUT))}
    compared = 0
    for path in files:
        run = info[path]
        name = os.path.basename(path)
        lower = name.lower()
        if run.crash:
            failures.append("%s: %s" % (path, run.crash))
            continue
        code = first_code(run.errors) if run.errors else None
        if run.errors and code is None:
            failures.append("%s: refused without a code: %r" % (path, b"".join(run.errors)))
            continue
        if lower.endswith(OTHERS):
            if code != "0x07372C01":
                failures.append("%s: not refused as another format: %s" % (path, code))
            continue
        if lower.endswith(PACKAGES):
            encrypted = "password" in lower or name == "made-encrypted.pptx"
            if encrypted:
                if code != "0x07372C15":
                    failures.append("%s: %s, not 0x07372C15" % (path, code))
            elif code is None and our_info(run.out)[0] != "pptx":
                failures.append("%s: opened as %s" % (path, our_info(run.out)[0]))
            continue
        theirs = model[path]
        model_code = first_code(theirs.errors) if theirs.errors else None
        # Without a "PowerPoint Document" stream the binary model is never asked: recognition
        # refuses the file as another format, or as an encrypted package when it holds one.
        if model_code == "0x0737027E" and code in ("0x07372C01", "0x07372C15"):
            continue
        if code != model_code:
            failures.append("%s: engine %s, binary model %s" % (path, code, model_code))
            continue
        if code is not None:
            continue
        fmt, count, titles = our_info(run.out)
        if fmt != "ppt":
            failures.append("%s: format %s" % (path, fmt))
        peer = poi.get(path)
        if peer is None or peer["count"] is None:
            continue
        compared += 1
        if count != peer["count"]:
            failures.append("%s: %s slides, POI %d" % (path, count, peer["count"]))
            continue
        ours_notes = our_notes(notes[path].out) if path in notes else []
        for i, (title, note) in enumerate(peer["slides"]):
            if titles[i] is None or normalise(titles[i]) != normalise(title):
                failures.append("%s: slide %d title %r, POI %r" % (path, i, titles[i], title))
            if i < len(ours_notes) and normalise(ours_notes[i]) != normalise(note):
                failures.append("%s: slide %d notes %r, POI %r" %
                                (path, i, ours_notes[i][:80], note[:80]))
    print("%d files, %d compared with POI" % (len(files), compared))
    for failure in failures:
        print(failure)
    return 1 if failures or compared < 40 else 0


if __name__ == "__main__":
    sys.exit(main())
