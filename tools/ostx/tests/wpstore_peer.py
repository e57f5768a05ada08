"""What the corpus checks of `ostx wpstore` share: the corpus's .doc files and Apache POI's dump
of them (PoiDump.java, run once for all files in one JVM)."""
import os
import subprocess

POI_CLASSPATH = "/usr/share/java/poi-scratchpad.jar:/usr/share/java/poi.jar"


def documents(corpus):
    for root, _, files in os.walk(corpus):
        for name in sorted(files):
            if name.lower().endswith(".doc"):
                yield os.path.join(root, name)


def poi_dump(java_source, mode, files, timeout=1200):
    """{file: [lines]} of PoiDump.java in `mode` over `files`."""
    p = subprocess.run(["java", "-cp", POI_CLASSPATH, java_source, mode] + files,
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout)
    dumps, current = {}, None
    for line in p.stdout.decode(errors="replace").splitlines():
        if line.startswith("file\t"):
            current = line[5:]
            dumps[current] = []
        elif current is not None:
            dumps[current].append(line)
    return dumps
