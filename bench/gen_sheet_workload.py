#!/usr/bin/python3
"""Writes the spreadsheet workload of bench/sheet-workload.h as an .xlsx file.

One sheet of 20 columns: a header row (id, n01..n17, sum, average), then per row its id, 17
numbers and =SUM / =AVERAGE of the row, formulas without cached results. Each number comes
from its row and column through the same integer mix as sheet_workload::Number (seeded with
the same constant), so this file and the in-memory workbook hold the same cells.

    gen_sheet_workload.py ROWS OUT.xlsx      (ROWS counts the header: 50001 for 1M cells)
    gen_sheet_workload.py --self-check       (prints a few numbers to compare with the C++ side)
"""
import sys

SEED = 20261213
COLUMNS = 20
MASK = 0xFFFFFFFF


def number(row, col):
    """The number at (row, col) of a data row: 0 to 9,999.99 in steps of 0.01."""
    h = (row * 2654435761 + col * 40503 + SEED) & MASK
    h ^= h >> 15
    h = (h * 2246822519) & MASK
    h ^= h >> 13
    return (h % 1000000) / 100


def header():
    return ["id"] + ["n%02d" % c for c in range(1, 18)] + ["sum", "average"]


def data_row(row):
    r = row + 1  # the sheet's row number
    return ([row] + [number(row, c) for c in range(1, 18)] +
            ["=SUM(B%d:R%d)" % (r, r), "=AVERAGE(B%d:R%d)" % (r, r)])


def write(rows, path):
    from openpyxl import Workbook

    wb = Workbook(write_only=True)
    ws = wb.create_sheet("Sheet1")
    ws.append(header())
    for row in range(1, rows):
        ws.append(data_row(row))
    wb.save(path)


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-check":
        for row, col in ((1, 1), (1, 17), (777, 9), (50000, 17)):
            print("%d %d %.2f" % (row, col, number(row, col)))
        return 0
    if len(argv) != 3 or not argv[1].isdigit() or int(argv[1]) < 2:
        sys.stderr.write(__doc__)
        return 2
    write(int(argv[1]), argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
