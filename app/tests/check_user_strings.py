#!/usr/bin/env python3
"""Checks the words the application can show a person.

Every string literal in the application's sources (app/, its tests left out) is read, and one
that a person may see fails the check when it holds a result code in hexadecimal ("0x...", or a
%x conversion that prints one), one of the engines' internal names (Pagewell, Gridwell,
Stagewell), a phone system's version ("OS 3.0") or the misspelling "occured".

Left out, since no person reads them:
- comments and #include lines;
- literals passed to the log (ConsoleLog, LogMessage, qDebug and its kin, fprintf): the log is
  where codes belong;
- literals that are one identifier ("kPagewellSavedDpi"): keys and names, never words;
- literals that initialise a named constant in a header: the settings file's keys and the
  notifications' names live there, and changing them would orphan what earlier runs stored.
  Messages live beside the screens that show them, in .cpp files.

    check_user_strings.py APP_DIR      scan APP_DIR
    check_user_strings.py --self-test  run the scanner on samples with known faults
"""

import os
import re
import sys

LOG_CALLS = {
    "ConsoleLog", "LogMessage", "qDebug", "qWarning", "qInfo", "qCritical", "fprintf",
    "OSTX_LOG",
}
FAULTS = [
    (re.compile(r"0x[0-9a-fA-F%]"), "a hexadecimal code"),
    (re.compile(r"%l{0,2}[xX]"), "a code printed in hexadecimal"),
    (re.compile(r"\b(Pagewell|Gridwell|Stagewell)\b"), "an engine's internal name"),
    (re.compile(r"occured", re.IGNORECASE), "the misspelling \"occured\""),
    # A phone's system version means nothing on a desktop ("requires OS 3.0 or higher").
    (re.compile(r"\bOS \d"), "a phone system's version"),
]
IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
HEADER_CONSTANT = re.compile(r"\b(?:constexpr|const)\b[^;={}()]*\bk\w*\s*\[\s*\]\s*=\s*$")


def literals(text):
    """Yields (line, value, call, prefix) for each string literal (adjacent ones joined):
    `call` is the name before the innermost open parenthesis around it, `prefix` the code of
    its statement before it."""
    i, n, line = 0, len(text), 1
    stack = []  # names before open parentheses
    statement = []  # code since the last ';', '{' or '}'
    last_word = ""
    pending = None  # a literal that the next one may continue
    pending_at = 0  # where in `statement` the pending literal ended

    def flush():
        nonlocal pending
        if pending is not None:
            yield pending
            pending = None

    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
            statement.append(" ")
            continue
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += text.count("\n", i, end)
            i = end
            continue
        if c == "#" and not text[text.rfind("\n", 0, i) + 1:i].strip():
            # A preprocessor line (with its continuations) is no message.
            end = i
            while True:
                end = text.find("\n", end)
                if end < 0:
                    end = n
                    break
                if text[end - 1] != "\\":
                    break
                end += 1
            line += text.count("\n", i, end)
            i = end
            continue
        raw = re.match(r'(?:u8|u|U|L)?R"([^(\s]*)\(', text[i:i + 40])
        if raw and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            close = ")" + raw.group(1) + '"'
            start = i + raw.end()
            end = text.find(close, start)
            end = n if end < 0 else end
            value = text[start:end]
            start_line = line
            line += text.count("\n", i, end)
            i = end + len(close)
            yield from flush()
            pending = (start_line, value, stack[-1] if stack else "", "".join(statement))
            continue
        if c == '"' or (c in "uUL" and text[i + 1:i + 2] == '"' and
                        not (i > 0 and (text[i - 1].isalnum() or text[i - 1] == "_"))):
            start = i + (1 if c == '"' else 2)
            j = start
            while j < n and text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            value = text[start:j]
            i = j + 1
            if pending is not None and not "".join(statement[pending_at:]).strip():
                pending = (pending[0], pending[1] + value, pending[2], pending[3])
            else:
                yield from flush()
                pending = (line, value, stack[-1] if stack else "", "".join(statement))
            pending_at = len(statement)
            continue
        if c == "'":
            j = i + 1
            while j < n and text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            statement.append("'c'")
            continue
        if c.isalpha() or c == "_":
            m = re.match(r"[A-Za-z_]\w*", text[i:])
            last_word = m.group(0)
            statement.append(last_word)
            i += m.end()
            continue
        if c == "(":
            stack.append(last_word)
        elif c == ")":
            if stack:
                stack.pop()
        if c in ";{}":
            statement = []
            pending_at = 0
        else:
            statement.append(c)
        if not c.isspace():
            last_word = "" if c != ":" else last_word
        i += 1
    yield from flush()


def faults_in(path, text):
    header = path.endswith((".h", ".hpp"))
    found = []
    for line, value, call, prefix in literals(text):
        if call in LOG_CALLS or IDENTIFIER.match(value):
            continue
        if header and HEADER_CONSTANT.search(prefix):
            continue
        for pattern, what in FAULTS:
            if pattern.search(value):
                found.append(f"{path}:{line}: {what} in \"{value}\"")
                break
    return found


def scan(app_dir):
    found = []
    for root, dirs, files in os.walk(app_dir):
        dirs[:] = sorted(d for d in dirs if os.path.join(root, d) !=
                         os.path.join(app_dir, "tests"))
        for name in sorted(files):
            if not name.endswith((".cpp", ".h", ".hpp")):
                continue
            path = os.path.join(root, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                found += faults_in(os.path.relpath(path, os.path.dirname(app_dir)), f.read())
    return found


SAMPLE_CPP = r'''
#include "app/sheet/gridwell-file.h"
// "An unexpected error occured: 0x%x" as it once read.
/* Stagewell's alert */
void F(int code) {
    ConsoleLog("OSTX: Stagewell engine call failed ($%08lX)", code);
    LogMessage("Gridwell save (0x%lx)", code);
    Show(Localized("An unexpected error occured."));
    Show(LocalizedWith("Failed (0x%lx) and will close.", "%lx", Hex(code)));
    Show(Text("This document has been edited outside of "
              "Pagewell."));
    const char* key = "kPagewellSavedDpi";
    Show(Code("%x", code));
    Show(R"(raw 0x12)");
    Show("Fine words.", 'x');
    Show(Localized("Sending an email requires OS 3.0 or higher."));
    Show(Localized("An OS of its own, macOS 13 and DOS 6 are fine."));
}
'''
SAMPLE_H = r'''
inline constexpr char kSheetSuspendedFilePath[] = "Gridwell Suspended File Path";
inline const std::string kMessage = "Gridwell failed";
'''


def self_test():
    got = [f.split(": ", 1)[0] for f in faults_in("s.cpp", SAMPLE_CPP)]
    want = ["s.cpp:8", "s.cpp:9", "s.cpp:9", "s.cpp:10", "s.cpp:13", "s.cpp:14", "s.cpp:16"]
    got_h = [f.split(": ", 1)[0] for f in faults_in("s.h", SAMPLE_H)]
    want_h = ["s.h:3"]
    if got != want or got_h != want_h:
        print("self-test: got", got, got_h, "want", want, want_h)
        return 1
    print("self-test: the samples' faults are found and nothing else")
    return 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    found = scan(os.path.abspath(argv[1]))
    for f in found:
        print(f)
    if found:
        print(f"{len(found)} message(s) a person may read hold a code, an internal name or a "
              "misspelling")
        return 1
    print("no user-facing string holds a code, an internal name or a misspelling")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
