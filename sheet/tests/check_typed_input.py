#!/usr/bin/python3
"""Typed input of `ostx sheet input` held against LibreOffice Calc's.

For each locale (type 0 as en-US, 1033; type 1 as en-GB, 2057) the texts below are written one
a line to a tab-separated file named .tsv, imported by soffice with special numbers detected and
converted to .xlsx; openpyxl reads back each cell's value and number format. The value and the
kind of format (date, time, percent, currency, number, text) must agree with what
`ostx sheet input TEXT --locale TYPE` prints.

Usage: check_typed_input.py [--peer | --regenerate] OSTX
  (no mode)     compares ours with LibreOffice's answers stored in typed_input_libreoffice.tsv,
                typing on the day the table was made (texts without a year take its year);
  --peer        asks LibreOffice now and compares ours (typing today) with its answers, and
                the stored table with them too;
  --regenerate  asks LibreOffice now and writes the table.
"""
import datetime
import os
import re
import sys
import tempfile

import openpyxl

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "testsupport"))
import libreoffice  # noqa: E402
from ostx_cases import run_cases  # noqa: E402

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "typed_input_libreoffice.tsv")
LOCALES = ((0, 1033), (1, 2057))

TEXTS = [
    "42", "-1.5", "0.25", "1e3", "1,234", "1,234,567.89", "1,23",
    "12%", "12.5%", "-5%", "1,200%",
    "$1,234.50", "$5",
    "1/2/2010", "13/1/2010", "1/13/2010", "31/12/2010", "1/2/10", "2/30/2010",
    "9:30", "12:30:45", "9:30 PM", "9:30 am", "1/2/2010 9:30",
    "abc", "TRUE", "'42",
    "\u00a37", "\u20ac12", "1/2", "0:30:15.5", "13:00 PM", "2010/1/2", "-$5", "1e-3", "5 %",
]

# (locale type, text): (our kind, our value, why LibreOffice differs). Kept short and explained.
EXCEPTIONS = {
    # LibreOffice takes a leading apostrophe in an imported file as part of the text.
    (0, "'42"): ("text", "42", "apostrophe"),
    (1, "'42"): ("text", "42", "apostrophe"),
    # LibreOffice reads booleans of a CSV import as the numbers 1 and 0 under a BOOLEAN format.
    (0, "TRUE"): ("boolean", "TRUE", "boolean"),
    (1, "TRUE"): ("boolean", "TRUE", "boolean"),
    # en-GB LibreOffice does not take "$" as a currency sign; this engine takes $ in every locale.
    (1, "$1,234.50"): ("currency", 1234.5, "dollar in en-GB"),
    (1, "$5"): ("currency", 5.0, "dollar in en-GB"),
    # Neither English LibreOffice locale reads a foreign currency sign; this engine reads $, the
    # euro and the pound sign in every locale.
    (0, "\u00a37"): ("currency", 7.0, "pound in en-US"),
    (0, "\u20ac12"): ("currency", 12.0, "euro in en-US"),
    (1, "\u20ac12"): ("currency", 12.0, "euro in en-GB"),
    # This engine takes a sign only inside the number ($-5), not before the currency sign.
    (0, "-$5"): ("text", "-$5", "sign before the currency"),
    # The percent sign must follow the number directly here.
    (0, "5 %"): ("text", "5 %", "space before percent"),
    (1, "5 %"): ("text", "5 %", "space before percent"),
}

EPOCH = datetime.datetime(1899, 12, 30)


def kind_of(fmt, value):
    if isinstance(value, str):
        return "text"
    f = re.sub(r'"[^"]*"|\\.', "", fmt or "General")
    # A bare locale tag ([$-409]) names no currency; colours and conditions say nothing here.
    f = re.sub(r"\[\$-[0-9A-Fa-f]+\]", "", f)
    f = re.sub(r"\[(?!\$)[^\]]*\]", "", f)
    if "[$" in f or "$" in f or "\u20ac" in f or "\u00a3" in f:
        return "currency"
    if "%" in f:
        return "percent"
    low = f.lower()
    has_date = any(c in low for c in "dy") or ("m" in low and "h" not in low and "s" not in low)
    has_time = "h" in low or "s" in low
    if has_date:
        return "date"
    if has_time:
        return "time"
    return "number"


def serial_of(value):
    if isinstance(value, datetime.datetime):
        return (value - EPOCH).total_seconds() / 86400
    if isinstance(value, datetime.date):
        return float((value - EPOCH.date()).days)
    if isinstance(value, datetime.timedelta):
        return value.total_seconds() / 86400
    if isinstance(value, datetime.time):
        return (value.hour * 3600 + value.minute * 60 + value.second + value.microsecond / 1e6) / 86400
    if isinstance(value, bool):
        return value
    return value


def ours(ostx, locale, today):
    """(kind, value, status) of every text, typed in one run of `ostx sheet input`."""
    answers = run_cases(ostx, ["sheet", "input", "--locale", str(locale), "--today", today],
                        TEXTS)
    result = []
    for status, lines in answers:
        fields = dict(line.split("\t", 1) for line in lines if "\t" in line)
        kind = fields.get("kind")
        if kind in ("number", "integer"):
            value = float(fields["value"])
            result.append((kind_of(fields.get("format"), value), value, status))
        elif kind == "boolean":
            result.append(("boolean", fields["value"], status))
        else:
            result.append(("text", fields.get("value", ""), status))
    return result


def encode(value):
    """A cell value read back by openpyxl (after serial_of) as two table fields."""
    if value is None:
        return ("empty", "")
    if isinstance(value, bool):
        return ("boolean", str(value))
    if isinstance(value, (int, float)):
        return ("number", repr(float(value)))
    return ("text", str(value))


def decode(tag, text):
    if tag == "empty":
        return None
    if tag == "boolean":
        return text == "True"
    if tag == "number":
        return float(text)
    return text


def ask_libreoffice():
    """{(locale, text): (value, number format)} as LibreOffice imports each text now."""
    answers = {}
    with tempfile.TemporaryDirectory() as work:
        for locale, language in LOCALES:
            tsv = os.path.join(work, f"typed{locale}.tsv")
            with open(tsv, "w", encoding="utf-8") as f:
                f.write("\n".join(TEXTS) + "\n")
            # The filter options differ by language, so each locale is a call of its own.
            libreoffice.convert(work, "xlsx", work, [tsv],
                                infilter=f"CSV:9,34,76,1,,{language},false,true")
            sheet = openpyxl.load_workbook(os.path.join(work, f"typed{locale}.xlsx")).active
            for row, text in enumerate(TEXTS, start=1):
                cell = sheet.cell(row=row, column=1)
                answers[(locale, text)] = (serial_of(cell.value), cell.number_format)
    return answers


def write_table(answers):
    rows = [(locale, text) + encode(value) + (fmt,)
            for (locale, text), (value, fmt) in answers.items()]
    libreoffice.write_table(
        TABLE, "LibreOffice Calc's import of each text of check_typed_input.py (locale type, text, "
        "value kind, value as a date serial or number, number format).\nWritten by "
        "check_typed_input.py --regenerate; texts without a year take the year of `today`.",
        {"today": datetime.date.today().isoformat()}, rows)


def read_table():
    settings, rows = libreoffice.read_table(TABLE)
    answers = {(int(locale), text): (decode(tag, value), fmt)
               for locale, text, tag, value, fmt in rows}
    return settings["today"], answers


def judge(ostx, theirs, today):
    """Ours typed on `today` against `theirs`; the number of disagreements."""
    failures = checked = 0
    for locale, _language in LOCALES:
        for text, (kind, value, status) in zip(TEXTS, ours(ostx, locale, today)):
            checked += 1
            if (locale, text) not in theirs:
                failures += 1
                print(f"type {locale} {text!r}: no answer of LibreOffice's; regenerate the table")
                continue
            theirs_value, fmt = theirs[(locale, text)]
            theirs_kind = kind_of(fmt, theirs_value if theirs_value is not None else "")
            expected = EXCEPTIONS.get((locale, text))
            if expected:
                want_kind, want_value, _why = expected
                if kind_of_match(kind, value, theirs_kind, theirs_value):
                    failures += 1
                    print(f"type {locale} {text!r}: LibreOffice now agrees; drop the exception")
                elif status != 0 or kind != want_kind or not values_equal(value, want_value):
                    failures += 1
                    print(f"type {locale} {text!r}: ostx {kind} {value!r}, wanted {want_kind} "
                          f"{want_value!r}")
                continue
            if status != 0 or not kind_of_match(kind, value, theirs_kind, theirs_value):
                failures += 1
                print(f"type {locale} {text!r}: ostx {kind} {value!r} (status {status}), "
                      f"LibreOffice {theirs_kind} {theirs_value!r} ({fmt!r})")
    print(f"{checked - failures} of {checked} typed texts agree")
    return failures


def stale_rows(ostx, fresh, stored, stored_today):
    """Texts whose stored answer is no longer LibreOffice's. A text that types differently on
    the table's day than today (a date without a year) is left to the live comparison."""
    today = datetime.date.today().isoformat()
    stale = []
    for locale, _language in LOCALES:
        then = ours(ostx, locale, stored_today)
        now = ours(ostx, locale, today)
        for text, a, b in zip(TEXTS, then, now):
            key = (locale, text)
            if a != b:
                continue
            if key not in stored or not same_answer(stored[key], fresh[key]):
                stale.append(f"type {locale} {text!r}: stored {stored.get(key)!r}, "
                             f"LibreOffice now {fresh[key]!r}")
    return stale


def same_answer(a, b):
    return encode(a[0]) == encode(b[0]) and a[1] == b[1]


def main():
    args = sys.argv[1:]
    mode = args.pop(0) if args and args[0] in ("--peer", "--regenerate") else None
    if mode == "--regenerate":
        write_table(ask_libreoffice())
        print(f"wrote {TABLE}")
        return 0
    if len(args) != 1:
        print(__doc__)
        return 2
    ostx = args[0]
    stored_today, stored = read_table()
    if mode is None:
        return 1 if judge(ostx, stored, stored_today) else 0
    fresh = ask_libreoffice()
    failures = judge(ostx, fresh, datetime.date.today().isoformat())
    stale = stale_rows(ostx, fresh, stored, stored_today)
    for line in stale:
        print(line)
    if stale:
        print(f"{len(stale)} stored answers are not LibreOffice's now: run "
              "check_typed_input.py --regenerate")
    return 1 if failures or stale else 0


def values_equal(a, b):
    if isinstance(a, float) and isinstance(b, (int, float)) and not isinstance(b, bool):
        return abs(a - b) <= 1e-9 * max(1.0, abs(b))
    return str(a) == str(b)


def kind_of_match(kind, value, theirs_kind, theirs_value):
    return kind == theirs_kind and values_equal(value, theirs_value)


if __name__ == "__main__":
    sys.exit(main())
