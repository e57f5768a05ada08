#!/usr/bin/python3
"""Typed input of `ostx sheet input` held against LibreOffice Calc's.

For each locale (type 0 as en-US, 1033; type 1 as en-GB, 2057) the texts below are written one
a line to a tab-separated file named .tsv, imported by soffice with special numbers detected and
converted to .xlsx; openpyxl reads back each cell's value and number format. The value and the
kind of format (date, time, percent, currency, number, text) must agree with what
`ostx sheet input TEXT --locale TYPE` prints. Usage: check_typed_input.py OSTX
"""
import datetime
import os
import re
import subprocess
import sys
import tempfile

import openpyxl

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


def ours(ostx, text, locale, today):
    run = subprocess.run([ostx, "sheet", "input", "--locale", str(locale), "--today", today, "--", text],
                         capture_output=True, text=True, timeout=60)
    fields = dict(line.split("\t", 1) for line in run.stdout.splitlines() if "\t" in line)
    kind = fields.get("kind")
    if kind in ("number", "integer"):
        value = float(fields["value"])
        return kind_of(fields.get("format"), value), value, run.returncode
    if kind == "boolean":
        return "boolean", fields["value"], run.returncode
    return "text", fields.get("value", ""), run.returncode


def main():
    ostx = sys.argv[1]
    today = datetime.date.today().isoformat()
    failures = 0
    checked = 0
    with tempfile.TemporaryDirectory() as work:
        profile = "file://" + os.path.join(work, "profile")
        for locale, language in ((0, 1033), (1, 2057)):
            tsv = os.path.join(work, f"typed{locale}.tsv")
            with open(tsv, "w", encoding="utf-8") as f:
                f.write("\n".join(TEXTS) + "\n")
            subprocess.run(
                ["soffice", "-env:UserInstallation=" + profile, "--headless",
                 f"--infilter=CSV:9,34,76,1,,{language},false,true", "--convert-to", "xlsx",
                 "--outdir", work, tsv],
                check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=240)
            book = openpyxl.load_workbook(os.path.join(work, f"typed{locale}.xlsx"))
            sheet = book.active
            for row, text in enumerate(TEXTS, start=1):
                checked += 1
                cell = sheet.cell(row=row, column=1)
                theirs_value = serial_of(cell.value)
                theirs_kind = kind_of(cell.number_format, theirs_value if theirs_value is not None else "")
                kind, value, status = ours(ostx, text, locale, today)
                expected = EXCEPTIONS.get((locale, text))
                if expected:
                    want_kind, want_value, _why = expected
                    same_as_them = kind_of_match(kind, value, theirs_kind, theirs_value)
                    if same_as_them:
                        failures += 1
                        print(f"type {locale} {text!r}: LibreOffice now agrees; drop the exception")
                    elif status != 0 or kind != want_kind or not values_equal(value, want_value):
                        failures += 1
                        print(f"type {locale} {text!r}: ostx {kind} {value!r}, wanted {want_kind} {want_value!r}")
                    continue
                if status != 0 or not kind_of_match(kind, value, theirs_kind, theirs_value):
                    failures += 1
                    print(f"type {locale} {text!r}: ostx {kind} {value!r} (status {status}), "
                          f"LibreOffice {theirs_kind} {theirs_value!r} ({cell.number_format!r})")
    print(f"{checked - failures} of {checked} typed texts agree")
    return 1 if failures else 0


def values_equal(a, b):
    if isinstance(a, float) and isinstance(b, (int, float)) and not isinstance(b, bool):
        return abs(a - b) <= 1e-9 * max(1.0, abs(b))
    return str(a) == str(b)


def kind_of_match(kind, value, theirs_kind, theirs_value):
    return kind == theirs_kind and values_equal(value, theirs_value)


if __name__ == "__main__":
    sys.exit(main())
