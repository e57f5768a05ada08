"""Strict conformance packages (ECMA-376 Part 1, the purl.oclc.org namespaces) as readers that
know only the transitional namespaces can open them: openpyxl finds no sheet in a Strict
package. The copy renames the namespaces and relationship types, nothing else."""
import io
import zipfile

STRICT_NAMES = [
    (b"http://purl.oclc.org/ooxml/spreadsheetml/main",
     b"http://schemas.openxmlformats.org/spreadsheetml/2006/main"),
    (b"http://purl.oclc.org/ooxml/officeDocument/relationships",
     b"http://schemas.openxmlformats.org/officeDocument/2006/relationships"),
]


def transitional(path):
    """The package at `path` as a transitional one in memory (a file object for the reader), or
    `path` itself when it is not a Strict workbook or cannot be read as a ZIP package."""
    try:
        with zipfile.ZipFile(path) as z:
            if STRICT_NAMES[0][0] not in z.read("xl/workbook.xml"):
                return path
            out = io.BytesIO()
            with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as copy:
                for name in z.namelist():
                    data = z.read(name)
                    if name.endswith((".xml", ".rels")):
                        for strict, plain in STRICT_NAMES:
                            data = data.replace(strict, plain)
                    copy.writestr(name, data)
            out.seek(0)
            return out
    except (KeyError, OSError, ValueError, zipfile.BadZipFile):
        return path
