#!/usr/bin/python3
"""The slowest objects to compile and tests to run in a build tree.

usage: slowest.py BUILD-DIR [N]

Reads the tree's .ninja_log (the last build of each output) and CTest's cost data (the
average time of each test over its runs) and prints the N slowest of each (10 by default),
then every test over the minute that a test may take on two cores (a longer one is split by
its list of files).
"""
import os
import sys


def slowest_objects(build, n):
    times = {}
    path = os.path.join(build, ".ninja_log")
    if not os.path.exists(path):
        return []
    with open(path) as f:
        for line in f:
            if line.startswith("#"):
                continue
            parts = line.rstrip("\n").split("\t")
            if len(parts) < 4 or not parts[3].endswith(".o"):
                continue
            times[parts[3]] = (int(parts[1]) - int(parts[0])) / 1000.0
    return sorted(times.items(), key=lambda kv: -kv[1])[:n]


# The longest a test may take on two cores.
TEST_LIMIT = 60.0


def slowest_tests(build, n):
    path = os.path.join(build, "Testing", "Temporary", "CTestCostData.txt")
    if not os.path.exists(path):
        return []
    tests = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if line.startswith("---") or len(parts) != 3:
                break
            tests.append((parts[0], float(parts[2])))
    return sorted(tests, key=lambda kv: -kv[1])[:n]


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    build = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) == 3 else 10
    print(f"slowest objects ({build}):")
    for name, secs in slowest_objects(build, n):
        print(f"  {secs:8.1f} s  {name}")
    print("slowest tests:")
    for name, secs in slowest_tests(build, n):
        print(f"  {secs:8.1f} s  {name}")
    over = [(name, secs) for name, secs in slowest_tests(build, None) if secs > TEST_LIMIT]
    print(f"tests over {TEST_LIMIT:.0f} s: {len(over)}")
    for name, secs in over:
        print(f"  {secs:8.1f} s  {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
