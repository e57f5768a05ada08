#!/usr/bin/python3
"""Formula texts of saved workbooks as python3-xlrd (.xls) and python3-openpyxl (.xlsx) read them.

Arguments: SHEET CELL FILE... (one sheet name and A1 address for every file). Prints one line a
file: "FILE<TAB>READER<TAB>TEXT", TEXT "!" and the reason when the reader fails. xlrd decompiles
the FORMULA record's tokens; it writes "?" for an operand it knows only as a reference error
(tRefErr, tAreaErr and their 3-D forms) and the quoted text for the error constant.
"""
import struct
import sys


def cell_index(address):
    col = 0
    i = 0
    while i < len(address) and address[i].isalpha():
        col = col * 26 + ord(address[i].upper()) - ord('A') + 1
        i += 1
    return int(address[i:]) - 1, col - 1


def xls_formula(path, sheet_name, address):
    import olefile
    import xlrd
    from xlrd import formula
    book = xlrd.open_workbook(path)
    want = book.sheet_names().index(sheet_name)
    row, col = cell_index(address)
    stream = olefile.OleFileIO(path).openstream('Workbook').read()
    pos = 0
    substream = -1
    depth = 0
    while pos + 4 <= len(stream):
        kind, size = struct.unpack_from('<HH', stream, pos)
        data = stream[pos + 4:pos + 4 + size]
        pos += 4 + size
        if kind == 0x0809:
            if depth == 0:
                substream += 1
            depth += 1
        elif kind == 0x000A:
            depth -= 1
        elif kind == 0x0006 and substream - 1 == want and depth == 1:
            r, c = struct.unpack_from('<HH', data, 0)
            if (r, c) != (row, col):
                continue
            length, = struct.unpack_from('<H', data, 20)
            return formula.decompile_formula(book, data[22:22 + length], length,
                                             fmlatype=formula.FMLA_TYPE_CELL, browx=r,
                                             bcolx=c)
    return '! no formula there'


def xlsx_formula(path, sheet_name, address):
    import openpyxl
    book = openpyxl.load_workbook(path)
    value = book[sheet_name][address].value
    return value if isinstance(value, str) else '! not a formula: %r' % (value,)


def main():
    sheet, address = sys.argv[1], sys.argv[2]
    for path in sys.argv[3:]:
        try:
            if path.lower().endswith('.xls'):
                reader, text = 'xlrd', xls_formula(path, sheet, address)
            else:
                reader, text = 'openpyxl', xlsx_formula(path, sheet, address)
        except Exception as error:  # a reader's refusal is a result to report
            reader, text = 'reader', '! %s: %s' % (type(error).__name__, error)
        print('%s\t%s\t%s' % (path, reader, text))


if __name__ == '__main__':
    main()
