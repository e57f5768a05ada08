#!/usr/bin/python3
"""What Python's zipfile, python3-docx and msoffcrypto-tool read of saved packages.

  docx_save_peer.py entries FILE        one line per entry, in the archive's order: name, method,
                                        CRC-32, compressed size, size, date, and a SHA-1 of the
                                        entry's compressed bytes as they lie in the file; the
                                        whole archive is checked first (testzip)
  docx_save_peer.py read FILE NAME      the bytes of one entry
  docx_save_peer.py text FILE [PASSWORD] the body's paragraphs (also in tables and text boxes), one
                                        a line (an encrypted file is decrypted with PASSWORD first)
  docx_save_peer.py firsts [--password PASSWORD] FILE...
                                        for each file in turn one line: "ok", a tab and its first
                                        paragraph, or "error", a tab and why it was not read
"""
import hashlib
import io
import struct
import sys
import zipfile


def entries(path):
    with open(path, "rb") as f:
        raw = f.read()
    with zipfile.ZipFile(io.BytesIO(raw)) as z:
        bad = z.testzip()
        if bad is not None:
            print("bad entry\t%s" % bad)
            return 1
        for info in z.infolist():
            # The compressed bytes follow the local header, its name and its extra field.
            offset = info.header_offset
            name_length, extra_length = struct.unpack("<HH", raw[offset + 26:offset + 30])
            start = offset + 30 + name_length + extra_length
            data = raw[start:start + info.compress_size]
            print("\t".join([info.filename, str(info.compress_type), "%08x" % info.CRC,
                             str(info.compress_size), str(info.file_size),
                             "%04d-%02d-%02d %02d:%02d:%02d" % info.date_time,
                             hashlib.sha1(data).hexdigest()]))
    return 0


def paragraphs(path, password=None):
    import docx
    source = path
    if password is not None:
        import msoffcrypto
        plain = io.BytesIO()
        with open(path, "rb") as f:
            office = msoffcrypto.OfficeFile(f)
            office.load_key(password=password)
            office.decrypt(plain)
        plain.seek(0)
        source = plain
    from docx.oxml.ns import qn
    document = docx.Document(source)
    # Every paragraph of the body, those in tables and text boxes included.
    for paragraph in document.element.body.iter(qn("w:p")):
        yield "".join(t.text or "" for t in paragraph.iter(qn("w:t")))


def text(path, password=None):
    for paragraph in paragraphs(path, password):
        print(paragraph)
    return 0


def firsts(paths, password=None):
    """One python start for many packages: each one's first paragraph, or why it was not read."""
    for path in paths:
        try:
            first = next(paragraphs(path, password), "")
            print("ok\t" + first.replace("\n", " "))
        except Exception as e:  # a package the peer refuses is the caller's failure to report
            print("error\t%s: %s" % (type(e).__name__, str(e).replace("\n", " ")))
    return 0


def main(argv):
    if len(argv) >= 3 and argv[1] == "entries":
        return entries(argv[2])
    if len(argv) == 4 and argv[1] == "read":
        with zipfile.ZipFile(argv[2]) as z:
            sys.stdout.buffer.write(z.read(argv[3]))
        return 0
    if len(argv) in (3, 4) and argv[1] == "text":
        return text(argv[2], argv[3] if len(argv) == 4 else None)
    if len(argv) >= 4 and argv[1:3] == ["firsts", "--password"]:
        return firsts(argv[4:], argv[3])
    if len(argv) >= 2 and argv[1] == "firsts" and argv[2:3] != ["--password"]:
        return firsts(argv[2:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
