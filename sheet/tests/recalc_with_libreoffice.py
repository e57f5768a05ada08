"""LibreOffice's own results for the formulas of binary workbooks: each file converted to .xlsx,
loaded and saved by openpyxl (which keeps the formulas and drops every cached result), converted
again (LibreOffice computes the formulas as it loads), and read with openpyxl's data_only.

    recalc_with_libreoffice.py SCRATCH FILE.xls ...

prints one line per formula cell: name, sheet index, cell (A1), then n<TAB>number (repr),
s<TAB>text, b<TAB>0|1, e<TAB>error code, or none when no result was stored."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "testsupport"))
import libreoffice  # noqa: E402
import openpyxl  # noqa: E402

ERRORS = {"#NULL!": 0x00, "#DIV/0!": 0x07, "#VALUE!": 0x0F, "#REF!": 0x17, "#NAME?": 0x1D,
          "#NUM!": 0x24, "#N/A": 0x2A}


def escape(text):
    return (text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
            .replace("\r", "\\r"))


def fields(value):
    if value is None:
        return "none"
    if isinstance(value, bool):
        return "b\t%d" % value
    if isinstance(value, (int, float)):
        return "n\t%r" % float(value)
    if isinstance(value, str) and value in ERRORS:
        return "e\t%d" % ERRORS[value]
    return "s\t" + escape(str(value))


def main():
    scratch, files = sys.argv[1], sys.argv[2:]
    first, kept, computed = (os.path.join(scratch, d) for d in ("first", "kept", "computed"))
    for folder in (first, kept, computed):
        os.makedirs(folder, exist_ok=True)
    stems = [os.path.splitext(os.path.basename(f))[0] for f in files]
    libreoffice.convert(scratch, "xlsx", first, files, seconds=240)
    for stem in stems:
        book = openpyxl.load_workbook(os.path.join(first, stem + ".xlsx"))
        book.save(os.path.join(kept, stem + ".xlsx"))
    libreoffice.convert(scratch, "xlsx", computed,
                        [os.path.join(kept, s + ".xlsx") for s in stems], seconds=240)
    out = sys.stdout
    for path, stem in zip(files, stems):
        formulas = openpyxl.load_workbook(os.path.join(kept, stem + ".xlsx"))
        values = openpyxl.load_workbook(os.path.join(computed, stem + ".xlsx"), data_only=True)
        for index, sheet in enumerate(formulas.worksheets):
            results = values.worksheets[index]
            for row in sheet.iter_rows():
                for cell in row:
                    if cell.data_type == "f":
                        out.write("%s\t%d\t%s\t%s\n" % (os.path.basename(path), index,
                                                        cell.coordinate,
                                                        fields(results[cell.coordinate].value)))


if __name__ == "__main__":
    main()
