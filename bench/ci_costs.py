#!/usr/bin/python3
"""Where a test run's time goes: compiler seconds by target and test seconds by label.

usage: ci_costs.py [--compile LOG] [--junit XML --tree BUILD-DIR] [--acct TABLE]

--compile LOG   a log of tools/timed-compile.sh (CMake -DOSTX_COMPILE_TIMES=LOG): each compile's
                processor and wall milliseconds, summed here by the target that owns the object
                (app, wordproc_tests, fuzz_docx_load ...) and by library family (app, wordproc ...)
--junit XML     CTest's --output-junit file of a run, and --tree the build tree it ran in (its
                labels are read with ctest --show-only): wall seconds by label set, and the
                slowest tests of each
--acct TABLE    processor seconds by program during the run, as `dump-acct` lines filtered by
                the caller (name<TAB>seconds), summed by program: what the peers cost

Prints Markdown tables (bench/ci-costs.md keeps them).
"""
import argparse
import collections
import json
import os
import re
import subprocess
import xml.etree.ElementTree as ET


def target_of(obj):
    m = re.search(r"CMakeFiles/([^/]+)\.dir/", obj)
    return m.group(1) if m else "(other)"


def family(target):
    """The library a target belongs to: its tests, fuzzers and the library itself together."""
    name = re.sub(r"^fuzz_", "", target)
    for lib in ("appbase", "app", "wordproc", "sheet", "slides", "sync", "core", "graphics",
                "platform", "testsupport", "ostx", "ostsync"):
        if name == lib or name.startswith(lib + "_") or name.startswith(lib):
            return lib
    return "fuzz" if target.startswith("fuzz_") else "other"


def compile_table(log):
    by_target = collections.Counter()
    by_family = collections.Counter()
    wall = 0
    count = 0
    with open(log) as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) != 3:
                continue
            cpu = int(parts[1]) / 1000.0
            by_target[target_of(parts[0])] += cpu
            by_family[family(target_of(parts[0]))] += cpu
            wall += int(parts[2]) / 1000.0
            count += 1
    total = sum(by_family.values())
    print(f"Compiles: {count}, {total:,.0f} processor seconds ({wall:,.0f} s of compiler wall "
          "time summed over parallel jobs)\n")
    print("| library (with its tests and fuzzers) | processor s | share |")
    print("|---|---:|---:|")
    for name, secs in by_family.most_common():
        print(f"| {name} | {secs:,.0f} | {secs / total:.0%} |")
    print("\n| target | processor s |")
    print("|---|---:|")
    for name, secs in by_target.most_common(15):
        print(f"| {name} | {secs:,.0f} |")
    print()


def labels_of(tree):
    run = subprocess.run(["ctest", "--show-only=json-v1"], cwd=tree, capture_output=True,
                         check=True)
    data = json.loads(run.stdout)
    labels = {}
    for test in data.get("tests", []):
        found = []
        for prop in test.get("properties", []):
            if prop.get("name") == "LABELS":
                found = prop.get("value", [])
        labels[test["name"]] = ";".join(sorted(found)) or "(none)"
    return labels


def window_test(name):
    return "Window" in name or name.startswith("app.window") or "Xvfb" in name


def junit_table(xml, tree):
    labels = labels_of(tree)
    by_label = collections.Counter()
    counts = collections.Counter()
    slow = collections.defaultdict(list)
    for case in ET.parse(xml).getroot().iter("testcase"):
        name = case.get("name")
        secs = float(case.get("time") or 0)
        label = labels.get(name, "(none)")
        if window_test(name):
            label += " (window)"
        by_label[label] += secs
        counts[label] += 1
        slow[label].append((secs, name))
    total = sum(by_label.values())
    print(f"Tests: {sum(counts.values())}, {total:,.0f} s of test wall time summed\n")
    print("| labels | tests | wall s summed | share | slowest |")
    print("|---|---:|---:|---:|---|")
    for label, secs in by_label.most_common():
        top = ", ".join(f"{n} {s:.0f}" for s, n in sorted(slow[label], reverse=True)[:3])
        print(f"| {label} | {counts[label]} | {secs:,.0f} | {secs / total:.0%} | {top} |")
    print()


def acct_table(path):
    by_program = collections.Counter()
    with open(path) as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 2:
                by_program[parts[0]] += float(parts[1])
    total = sum(by_program.values())
    print(f"Processes' processor time: {total:,.0f} s\n")
    print("| program | processor s | share |")
    print("|---|---:|---:|")
    for name, secs in by_program.most_common(20):
        print(f"| {name} | {secs:,.0f} | {secs / total:.0%} |")
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--compile")
    parser.add_argument("--junit")
    parser.add_argument("--tree")
    parser.add_argument("--acct")
    args = parser.parse_args()
    if args.compile:
        compile_table(args.compile)
    if args.junit:
        junit_table(args.junit, args.tree or os.getcwd())
    if args.acct:
        acct_table(args.acct)


if __name__ == "__main__":
    main()
