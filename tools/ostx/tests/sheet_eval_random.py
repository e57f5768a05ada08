"""Random formulas over fixed data, computed by `ostx sheet eval --values` and by two peers:
gnumeric (`ssconvert --recalc`) and LibreOffice (`soffice --convert-to xlsx`) recalculating an
.xlsx that openpyxl writes without cached values. Wherever the two peers agree, ours must agree
too, apart from the deviations listed below with their reasons.

The formulas keep to where the peers count alike: dates from serial 61 on, lookups on sorted
data, criteria without wildcards.
"""
import math
import os
import random
import re
import subprocess
import sys
import tempfile
import warnings

import openpyxl

# gnumeric's .xlsx carries no default cell style; openpyxl supplies its own.
warnings.filterwarnings("ignore", message="Workbook contains no default style")

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "testsupport"))
import libreoffice  # noqa: E402

# ---- The data ----

SORTED = [1, 2.5, 3, 4.75, 6, 8, 10, 12.5, 15, 20]                       # A1:A10
WORDS = ["apple", "Banana", "cherry", "date", "elder", "fig", "grape", "Hazel", "iris",
         "jade"]                                                          # B1:B10
MIXED = [-3, 0, 7.25, 100, -0.5, 42, 100000, 3, 15, 0.001]                 # C1:C10
FLOWS = [-1000, 200, 300, 400, 500, 150, -50, 300, 200, 100]             # D1:D10
KINDS = [5, "x", True, None, 2.5, "hello world", -1, None, "abc", 0]      # E1:E10
DATABASE = [("Name", "Age", "Score"), ("ann", 34, 88), ("bob", 27, 92), ("cid", 45, 75),
            ("dee", 31, 60), ("eve", 52, 99), ("fay", 27, 81)]              # F1:H7
CRITERIA = {"J1": "Age", "J2": ">30", "K1": "Score", "K2": ">=80",        # J1:K2 (and)
            "L1": "Name", "L2": "bob", "L3": "eve"}                        # L1:L3 (or)
ROW12 = list(range(10, 110, 10))                                          # A12:J12
ROW13 = ["r%d" % i for i in range(10)]                                    # A13:J13

ERRORS = ("#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A")


def data_cells():
    """{address: python value} of every data cell (None cells left out)."""
    cells = {}
    for i in range(10):
        cells["A%d" % (i + 1)] = SORTED[i]
        cells["B%d" % (i + 1)] = WORDS[i]
        cells["C%d" % (i + 1)] = MIXED[i]
        cells["D%d" % (i + 1)] = FLOWS[i]
        if KINDS[i] is not None:
            cells["E%d" % (i + 1)] = KINDS[i]
        cells["%s12" % "ABCDEFGHIJ"[i]] = ROW12[i]
        cells["%s13" % "ABCDEFGHIJ"[i]] = ROW13[i]
    for r, row in enumerate(DATABASE, start=1):
        for c, value in enumerate(row):
            cells["%s%d" % ("FGH"[c], r)] = value
    cells.update(CRITERIA)
    return cells


def typed(value):
    """What to type into our cell for a data value."""
    if value is True or value is False:
        return "TRUE" if value else "FALSE"
    if isinstance(value, str):
        return value
    return repr(float(value)) if isinstance(value, float) else str(value)


# ---- The formulas ----

def _num(rng):
    """A number argument: a constant of various sizes and signs, or a cell of numbers."""
    pick = rng.random()
    if pick < 0.3:
        return "%s%d" % (rng.choice("ACD"), rng.randint(1, 10))
    if pick < 0.5:
        return str(rng.randint(-20, 20))
    if pick < 0.8:
        return "%.4f" % rng.uniform(-100, 100)
    return "%.6f" % rng.uniform(-2, 2)


def _pos(rng):
    return "%.4f" % rng.uniform(0.01, 50)


def _text(rng):
    pick = rng.random()
    if pick < 0.5:
        return "B%d" % rng.randint(1, 10)
    return '"%s"' % rng.choice(["  two  spaces ", "MiXeD case words", "aaa", "abcabc",
                                "o'clock x", "12.5", "-3e2", ""])


def _range(rng):
    return rng.choice(["A1:A10", "C1:C10", "E1:E10", "C1:C4", "A1:C10", "D1:D10", "A3:A7"])


def dates(rng):
    serial = "%.6f" % rng.uniform(61, 2958465)
    fn = rng.choice(["DAY", "MONTH", "YEAR", "HOUR", "MINUTE", "SECOND", "WEEKDAY"])
    if fn == "WEEKDAY" and rng.random() < 0.7:
        return "WEEKDAY(%s,%d)" % (serial, rng.randint(1, 3))
    if rng.random() < 0.2:
        return "%s(DATE(%d,%d,%d))" % (fn, rng.randint(1901, 2100), rng.randint(-5, 30),
                                       rng.randint(-40, 70))
    return "%s(%s)" % (fn, serial)


def maths(rng):
    one = ["SIN", "COS", "TAN", "ATAN", "ABS", "INT", "EVEN", "ODD", "RADIANS", "DEGREES",
           "SQRT", "LN", "LOG10", "EXP", "FACT", "ASIN", "ACOS"]
    pick = rng.random()
    if pick < 0.45:
        fn = rng.choice(one)
        if fn in ("ASIN", "ACOS"):
            return "%s(%.4f)" % (fn, rng.uniform(-1.2, 1.2))
        if fn == "EXP":
            return "EXP(%.3f)" % rng.uniform(-30, 30)
        if fn == "FACT":
            return "FACT(%.2f)" % rng.uniform(-1, 30)
        return "%s(%s)" % (fn, _num(rng))
    fn = rng.choice(["ATAN2", "LOG", "ROUND", "TRUNC", "MOD", "POWER", "PI"])
    if fn == "PI":
        return "PI()*%s" % _num(rng)
    if fn == "ROUND" or fn == "TRUNC":
        return "%s(%s,%d)" % (fn, _num(rng), rng.randint(-3, 6))
    if fn == "LOG":
        return "LOG(%s,%s)" % (_pos(rng), rng.choice(["2", "10", "0.5", _pos(rng)]))
    if fn == "POWER":
        return "POWER(%s,%s)" % (_num(rng), rng.choice(["2", "3", "-1", "0.5", "%.3f" % rng.uniform(-3, 3)]))
    return "%s(%s,%s)" % (fn, _num(rng), _num(rng))


def aggregates(rng):
    fn = rng.choice(["SUM", "AVERAGE", "MIN", "MAX", "PRODUCT", "VAR", "VARP", "STDEV",
                     "STDEVP", "COUNT", "COUNTA"])
    args = [_range(rng) for _ in range(rng.randint(1, 2))]
    if rng.random() < 0.4:
        args.append(_num(rng))
    if fn == "PRODUCT":
        args = [rng.choice(["A1:A6", "C5:C8", "A2:A4"])] + args[1:]
    return "%s(%s)" % (fn, ",".join(args))


def financial(rng):
    rate = rng.choice(["0.05", "0.08", "0.01", "0.1", "0.004", "-0.02", "0.3"])
    nper = str(rng.randint(1, 40))
    fn = rng.choice(["PV", "FV", "PMT", "NPER", "RATE", "NPV", "IRR", "SLN", "SYD", "DDB"])
    typ = rng.choice(["", ",0,0", ",0,1", ",500,0", ",-200,1"])
    if fn == "PV":
        return "PV(%s,%s,%d%s)" % (rate, nper, rng.randint(-500, 500), typ)
    if fn == "FV":
        return "FV(%s,%s,%d%s)" % (rate, nper, rng.randint(-500, 500), typ)
    if fn == "PMT":
        return "PMT(%s,%s,%d%s)" % (rate, nper, rng.randint(-5000, 5000), typ)
    if fn == "NPER":
        return "NPER(%s,%d,%d%s)" % (rate, rng.randint(-500, -10), rng.randint(100, 5000), typ)
    if fn == "RATE":
        n = rng.randint(2, 60)
        pv = rng.randint(1000, 20000)
        pmt = -(pv / n) * rng.uniform(1.01, 1.5)
        return "RATE(%d,%.2f,%d)" % (n, pmt, pv)
    if fn == "NPV":
        return "NPV(%s,%s)" % (rate, rng.choice(["D2:D10", "C1:C10", "A1:A10,100", "E1:E10"]))
    if fn == "IRR":
        return "IRR(%s)" % rng.choice(["D1:D10", "D1:D5", "D1:D3", "D1:D10,0.2"])
    if fn == "SLN":
        return "SLN(%d,%d,%d)" % (rng.randint(1000, 9000), rng.randint(0, 900), rng.randint(1, 20))
    life = rng.randint(2, 20)
    per = rng.randint(1, life)
    if fn == "SYD":
        return "SYD(%d,%d,%d,%d)" % (rng.randint(1000, 9000), rng.randint(0, 900), life, per)
    return "DDB(%d,%d,%d,%d%s)" % (rng.randint(1000, 9000), rng.randint(0, 900), life, per,
                                   rng.choice(["", ",1.5", ",3"]))


def text(rng):
    fn = rng.choice(["LEN", "MID", "LEFT", "RIGHT", "FIND", "REPT", "REPLACE", "SUBSTITUTE",
                     "CONCATENATE", "LOWER", "UPPER", "PROPER", "TRIM", "EXACT", "VALUE", "T"])
    t = _text(rng)
    if fn in ("LEN", "LOWER", "UPPER", "PROPER", "TRIM", "T"):
        return "%s(%s)" % (fn, t)
    if fn == "MID":
        return "MID(%s,%d,%d)" % (t, rng.randint(1, 8), rng.randint(0, 6))
    if fn in ("LEFT", "RIGHT"):
        return "%s(%s,%d)" % (fn, t, rng.randint(0, 6)) if rng.random() < 0.7 else "%s(%s)" % (fn, t)
    if fn == "FIND":
        return 'FIND("%s",%s%s)' % (rng.choice(["a", "c", "e", "x", "A"]), t,
                                    rng.choice(["", ",2", ",4"]))
    if fn == "REPT":
        return 'REPT("%s",%d)' % (rng.choice(["ab", "x", ""]), rng.randint(0, 5))
    if fn == "REPLACE":
        return 'REPLACE(%s,%d,%d,"%s")' % (t, rng.randint(1, 6), rng.randint(0, 3), "XY")
    if fn == "SUBSTITUTE":
        k = rng.choice(["", ",1", ",2", ",3"])
        return 'SUBSTITUTE(%s,"%s","%s"%s)' % (t, rng.choice(["a", "b", "c", " "]), "_", k)
    if fn == "CONCATENATE":
        return "CONCATENATE(%s,%s,%s)" % (t, _text(rng), _num(rng))
    if fn == "EXACT":
        return "EXACT(%s,%s)" % (t, rng.choice([t, _text(rng), "UPPER(%s)" % t]))
    return 'VALUE("%s")' % rng.choice(["12.5", "-3", "1e3", "  42 ", "x", "0.25"])


def lookups(rng):
    fn = rng.choice(["VLOOKUP", "HLOOKUP", "MATCH", "INDEX", "CHOOSE", "ROWS", "COLUMNS"])
    x = "%.2f" % rng.uniform(0, 25)
    if fn == "VLOOKUP":
        if rng.random() < 0.5:
            return "VLOOKUP(%s,A1:B10,2,%s)" % (x, rng.choice(["TRUE", "FALSE"]))
        return "VLOOKUP(A%d,A1:C10,%d,FALSE)" % (rng.randint(1, 10), rng.randint(1, 3))
    if fn == "HLOOKUP":
        return "HLOOKUP(%d,A12:J13,2,%s)" % (rng.randint(0, 120), rng.choice(["TRUE", "FALSE"]))
    if fn == "MATCH":
        if rng.random() < 0.5:
            return "MATCH(%s,A1:A10,%d)" % (x, rng.choice([0, 1]))
        return 'MATCH("%s",B1:B10,%d)' % (rng.choice(WORDS + ["coconut", "zebra"]),
                                        rng.choice([0, 1]))
    if fn == "INDEX":
        return "INDEX(A1:C10,%d,%d)" % (rng.randint(1, 10), rng.randint(1, 3))
    if fn == "CHOOSE":
        return "CHOOSE(%d,A1,B2,C3,%s)" % (rng.randint(1, 4), _num(rng))
    return "%s(%s)" % (fn, _range(rng))


def criteria(rng):
    crit = rng.choice(['">3"', '"<10"', '">=0"', '"<>0"', "3", '"=100"', '"apple"', '"<c"'])
    fn = rng.choice(["COUNTIF", "SUMIF", "SUMIF3", "COUNTBLANK"])
    if fn == "COUNTBLANK":
        return "COUNTBLANK(%s)" % _range(rng)
    rng_ = rng.choice(["C1:C10", "A1:A10", "B1:B10", "E1:E10"])
    if fn == "COUNTIF":
        return "COUNTIF(%s,%s)" % (rng_, crit)
    if fn == "SUMIF":
        return "SUMIF(%s,%s)" % (rng_, crit)
    return "SUMIF(%s,%s,A1:A10)" % (rng_, crit)


def database(rng):
    fn = rng.choice(["DCOUNT", "DCOUNTA", "DSUM", "DAVERAGE", "DMIN", "DMAX", "DPRODUCT",
                     "DSTDEV", "DSTDEVP", "DVAR", "DVARP", "DGET"])
    field = rng.choice(['"Score"', '"Age"', "2", "3"])
    crit = rng.choice(["J1:J2", "J1:K2", "L1:L3", "K1:K2"])
    return "%s(F1:H7,%s,%s)" % (fn, field, crit)


def logic(rng):
    fn = rng.choice(["IF", "AND", "OR", "NOT", "ISNUMBER", "ISTEXT", "ISBLANK", "ISLOGICAL",
                     "ISNONTEXT", "N"])
    cell = "E%d" % rng.randint(1, 10)
    if fn == "IF":
        return "IF(%s>%s,%s,%s)" % (_num(rng), _num(rng), _num(rng), _text(rng))
    if fn in ("AND", "OR"):
        return "%s(%s>0,%s<5)" % (fn, _num(rng), _num(rng))
    if fn == "NOT":
        return "NOT(%s>%s)" % (_num(rng), _num(rng))
    return "%s(%s)" % (fn, cell)


FAMILIES = [dates, maths, aggregates, financial, text, lookups, criteria, database, logic]


def formulas(count, seed):
    rng = random.Random(seed)
    return [FAMILIES[i % len(FAMILIES)](rng) for i in range(count)]


# ---- Where this engine differs on purpose ----

# (pattern on the formula, reason). A formula matching one may differ from what both peers give.
DEVIATIONS = [
    (r'"<>', "a <> criterion holds only between values of one kind here (texts and empty cells "
             "are not unequal to a number); both peers count them as unequal"),
]


# ---- Values and their comparison ----

def kind_of(value):
    """A peer's cell value as (kind, value)."""
    if value is None:
        return ("none", None)
    if isinstance(value, bool):
        return ("bool", value)
    if isinstance(value, (int, float)):
        return ("num", float(value))
    if isinstance(value, str) and value in ERRORS:
        return ("err", value)
    return ("str", str(value))


def ours_as(peer, text):
    """Our --values text read as the kind of the peer's value."""
    kind = peer[0]
    if text in ERRORS:
        return ("err", text)
    if kind == "num":
        try:
            return ("num", float(text))
        except ValueError:
            return ("str", text)
    if kind == "bool" and text in ("TRUE", "FALSE"):
        return ("bool", text == "TRUE")
    return ("str" if text not in ("TRUE", "FALSE") else "bool",
            text if text not in ("TRUE", "FALSE") else text == "TRUE")


def same(a, b):
    if a[0] != b[0]:
        return False
    if a[0] == "num":
        x, y = a[1], b[1]
        return x == y or abs(x - y) <= 1e-9 * max(abs(x), abs(y)) or abs(x - y) < 1e-12
    return a[1] == b[1]


# ---- Running the three ----

def ours(ostx, cells, texts):
    args = [ostx, "sheet", "eval", "--values"]
    args += ["%s=%s" % (a, typed(v)) for a, v in sorted(cells.items())]
    args += ["M%d==%s" % (i, f) for i, f in enumerate(texts, start=1)]
    r = subprocess.run(args, capture_output=True, text=True, timeout=300)
    if r.returncode not in (0, 1):
        raise RuntimeError("ostx sheet eval failed (%d): %s%s" % (r.returncode, r.stdout, r.stderr))
    values = {}
    for line in r.stdout.split("\n"):
        fields = line.split("\t")
        if len(fields) == 5:
            values[fields[0]] = fields[4]
        elif len(fields) >= 2 and fields[1] in ("error", "refused"):
            values[fields[0]] = "(%s %s)" % (fields[1], fields[2] if len(fields) > 2 else "")
    return values


def peers(cells, texts, work):
    """{cell: value} as gnumeric and as LibreOffice compute them."""
    book = openpyxl.Workbook()
    sheet = book.active
    for address, value in cells.items():
        sheet[address] = value
    for i, f in enumerate(texts, start=1):
        sheet["M%d" % i] = "=" + f
    source = os.path.join(work, "random.xlsx")
    book.save(source)

    gnumeric = os.path.join(work, "gnumeric.xlsx")
    r = subprocess.run(["ssconvert", "--recalc", source, gnumeric], capture_output=True,
                       text=True, timeout=300)
    if r.returncode != 0 or not os.path.exists(gnumeric):
        raise RuntimeError("ssconvert failed: %s%s" % (r.stdout, r.stderr))
    lo_dir = os.path.join(work, "lo")
    os.makedirs(lo_dir)
    libreoffice.convert(work, "xlsx", lo_dir, [source], seconds=240)

    def read(path):
        ws = openpyxl.load_workbook(path, data_only=True).active
        return {"M%d" % i: ws["M%d" % i].value for i in range(1, len(texts) + 1)}
    return read(gnumeric), read(os.path.join(lo_dir, "random.xlsx"))


def check(ostx, count=360, seed=41, verbose=False):
    """Number of formulas where both peers agree and ours does not (deviations aside)."""
    texts = formulas(count, seed)
    cells = data_cells()
    mine = ours(ostx, cells, texts)
    with tempfile.TemporaryDirectory() as work:
        gn, lo = peers(cells, texts, work)
    agreed = failures = deviated = 0
    disagree = []
    for i, f in enumerate(texts, start=1):
        cell = "M%d" % i
        g, l = kind_of(gn[cell]), kind_of(lo[cell])
        if g[0] == "none" or l[0] == "none" or not same(g, l):
            disagree.append((f, g, l, mine.get(cell)))
            continue
        agreed += 1
        o = ours_as(g, mine.get(cell, ""))
        if same(o, g):
            continue
        reason = next((why for pattern, why in DEVIATIONS if re.search(pattern, f)), None)
        if reason:
            deviated += 1
            if verbose:
                print("deviation %s: ours %r, peers %r (%s)" % (f, o[1], g[1], reason))
            continue
        failures += 1
        print("=%s: ostx %r, gnumeric and LibreOffice %r" % (f, mine.get(cell), g[1]))
    if verbose:
        for f, g, l, o in disagree:
            print("peers differ on =%s: gnumeric %r, LibreOffice %r, ostx %r" % (f, g[1], l[1], o))
    print("%d formulas: the peers agree on %d, ostx with them on %d, %d listed deviations, "
          "%d where the peers differ" % (count, agreed, agreed - failures - deviated, deviated,
                                          len(disagree)))
    return failures
