#!/usr/bin/python3
"""Compares two ZIP archives entry by entry as Python's zipfile reads them.

usage: zip_compare_peer.py ORIGINAL COPY

The copy must list the same entries in the same order with the same name, date, method, CRC,
sizes, flags (bit 3, the data descriptor, may be dropped), versions, attributes, central extra
field and comment, and every entry but an encrypted one must read (its CRC checked by zipfile)
to the same bytes.
Prints each difference and exits 1 when there is one; prints the entry count otherwise.
"""
import sys
import zipfile

FIELDS = ("filename", "date_time", "compress_type", "CRC", "compress_size", "file_size",
          "create_system", "create_version", "extract_version", "internal_attr",
          "external_attr", "extra", "comment")


def main():
    a = zipfile.ZipFile(sys.argv[1])
    b = zipfile.ZipFile(sys.argv[2])
    ia, ib = a.infolist(), b.infolist()
    problems = []
    if len(ia) != len(ib):
        problems.append("entry count %d != %d" % (len(ia), len(ib)))
    for x, y in zip(ia, ib):
        for f in FIELDS:
            if getattr(x, f) != getattr(y, f):
                problems.append("%s: %s %r != %r" % (x.filename, f, getattr(x, f), getattr(y, f)))
        fx, fy = x.flag_bits, y.flag_bits
        if not (x.flag_bits & 1):
            fx &= ~8
        if fx != fy:
            problems.append("%s: flag %#x != %#x" % (x.filename, x.flag_bits, y.flag_bits))
        if not (x.flag_bits & 1) and a.read(x) != b.read(y):
            problems.append("%s: content differs" % x.filename)
    for p in problems:
        print(p)
    if problems:
        return 1
    print(len(ib))
    return 0


if __name__ == "__main__":
    sys.exit(main())
