#!/usr/bin/python3
"""Reads presentation packages as Python's zipfile and xml.etree read them.

usage: pptx_package_peer.py entries|rels LISTFILE

LISTFILE names one package per line. For each package prints "PACKAGE <path>", then
  entries: "ENTRY <name> <size> <sha1>" for every entry (CRC checked by zipfile);
  rels:    for every entry ending in ".rels", "RELS <name>", then one line per Relationship
           element: id, type, target as written, target mode and the part name it resolves to
           (posixpath's join and normalisation of the source folder and the target, a leading
           "/" dropped; "!" for a name above the package root; the target itself when the
           mode is External), separated by tabs.
A package or entry zipfile cannot read gives "ERROR <reason>".
"""
import hashlib
import posixpath
import sys
import xml.etree.ElementTree as ET
import zipfile

RELS_NS = "{http://schemas.openxmlformats.org/package/2006/relationships}"


def resolve(base, target, mode):
    if mode == "External":
        return target
    joined = posixpath.normpath(posixpath.join(base, target))
    if joined.startswith("/"):
        joined = joined.lstrip("/")
    if joined == ".." or joined.startswith("../"):
        return "!"
    return joined


def main():
    mode, listfile = sys.argv[1], sys.argv[2]
    with open(listfile) as f:
        paths = [line.rstrip("\n") for line in f if line.strip()]
    out = []
    for path in paths:
        out.append("PACKAGE " + path)
        try:
            z = zipfile.ZipFile(path)
            for info in z.infolist():
                if info.is_dir():
                    continue
                if mode == "entries":
                    data = z.read(info)
                    out.append("ENTRY %s %d %s" % (info.filename, len(data),
                                                   hashlib.sha1(data).hexdigest()))
                elif info.filename.endswith(".rels"):
                    out.append("RELS " + info.filename)
                    base = posixpath.dirname(posixpath.dirname(info.filename))
                    root = ET.fromstring(z.read(info))
                    for rel in root.iter(RELS_NS + "Relationship"):
                        rid, target = rel.get("Id"), rel.get("Target")
                        if rid is None or target is None:
                            continue
                        tmode = rel.get("TargetMode") or ""
                        out.append("\t".join([rid, rel.get("Type") or "", target, tmode,
                                              resolve(base, target, tmode)]))
        except Exception as e:  # the package is refused: the line says why
            out.append("ERROR " + type(e).__name__)
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
