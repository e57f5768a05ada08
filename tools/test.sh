#!/usr/bin/env bash
# Sets up the machine, builds everything with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (fuzz targets included; a warning fails the build) and runs the
# whole test suite. Each step's time is printed.
#
#   tools/test.sh         what CI runs: outside readers (peers) answer from their kept answers
#                         (testsupport/verdicts) where their input was seen before, and run only
#                         where it is new; then the several-threads tests under ThreadSanitizer
#                         and the benchmarks' release build, each only if its estimated time
#                         still fits the budget below.
#   tools/test.sh --full  every peer runs again and its kept answers are written anew (those no
#                         check asked for are removed), and the ThreadSanitizer tree and the
#                         benchmarks' release build always run.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
full=0
case "${1:-}" in
    --full) full=1 ;;
    "") ;;
    *) echo "usage: tools/test.sh [--full]" >&2; exit 2 ;;
esac
started=$SECONDS
step_start=$SECONDS
step() {
    echo "test.sh: $1 took $((SECONDS - step_start)) s (total $((SECONDS - started)) s)"
    step_start=$SECONDS
}
# CI's own limit is 90 minutes; the optional steps start only while the whole run, with their
# estimated time, stays within 50.
budget=3000
cores=$(nproc)
# Processor seconds each optional step took on this machine kind (bench/ci-costs.md), spread
# over the cores.
fits() {
    local cpu=$1
    ((full || SECONDS - started + cpu / cores < budget))
}
"$root/tools/setup.sh"
step "set-up"
# CI's tree gives the libraries the fuzzers' edge counters only (the fuzz targets stay guided
# by coverage; every other test runs about a quarter faster) and compiles the test code under
# AddressSanitizer alone; the full run's tree has the whole instrumentation everywhere and
# fuzzes each target longer.
if ((full)); then
    build="$root/build/full"
    fuzz_options=(-DOSTX_FUZZ_COVERAGE=full -DOSTX_FUZZ_SECONDS=30 -DOSTX_TEST_CODE_UBSAN=ON)
else
    build="$root/build/test"
    fuzz_options=(-DOSTX_FUZZ_COVERAGE=edges -DOSTX_FUZZ_SECONDS=5 -DOSTX_TEST_CODE_UBSAN=OFF)
fi
# OSTX_COMPILE_TIMES=FILE records each compile's processor time (bench/ci_costs.py).
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DOSTX_SANITIZE=ON -DOSTX_FUZZ=ON -DOSTX_WERROR=ON -DOSTX_BENCH=OFF "${fuzz_options[@]}" \
      -DOSTX_COMPILE_TIMES="${OSTX_COMPILE_TIMES:-}" >/dev/null
step "configure"
cmake --build "$build"
step "ASan build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Peers' answers: kept ones where the input was seen before, or all asked again (--full). Every
# answer used is listed, so that the full run can remove the ones nothing asks for any more.
verdicts="$root/testsupport/verdicts"
mkdir -p "$verdicts"
export OSTX_PEERS_USED="$build/peers-used.txt"
: > "$OSTX_PEERS_USED"
# Each peer that ran (no kept answer): its seconds and the check that asked.
export OSTX_PEERS_ASKED="$build/peers-asked.txt"
: > "$OSTX_PEERS_ASKED"
if ((full)); then
    export OSTX_PEERS=refresh
else
    export OSTX_PEERS=cached
fi
kept_before=$(find "$verdicts" -name '*.json' | wc -l)
# On a first run CTest knows no test's length and starts them in the order they were declared,
# which leaves the long corpus checks for the end; the stored lengths let it start those first.
costs="$build/Testing/Temporary/CTestCostData.txt"
if [ ! -s "$costs" ]; then
    mkdir -p "$(dirname "$costs")"
    grep -v '^#' "$root/tools/test-costs.txt" | awk '{print $1, 1, $2}' > "$costs"
fi
# The tests leave the cores idle about a seventh of the time on two cores (they wait on the X
# server, LibreOffice and their own servers): one test more than the cores fills that.
# A test still running after ten minutes has hung (each should take under one on two cores).
if ! (cd "$build" && ctest --output-on-failure -j "$((cores + 1))" --timeout 600 \
        --output-junit "$build/Testing/junit.xml"); then
    # The log's tail is what a reader sees first: for each failed test (the first five) the end
    # of its output in this run, then whether it fails again when run once more, alone.
    failed="$build/Testing/Temporary/LastTestsFailed.log"
    first="$build/Testing/Temporary/FirstRun.log"
    cp "$build/Testing/Temporary/LastTest.log" "$first" 2>/dev/null || true
    if [ -s "$failed" ]; then
        cut -d: -f2- "$failed" | head -n 5 | while IFS= read -r name; do
            echo "test.sh: the end of $name's output:"
            awk -v t="$name" '
                /^[0-9]+\/[0-9]+ Test: / && substr($0, index($0, ": ") + 2) == t {on = 1}
                on {print}
                on && index($0, "\"" t "\" end time") == 1 {exit}' "$first" | tail -n 40
            pattern=$(printf '%s' "$name" | sed 's/[][\.^$*+?(){}|]/\\&/g')
            if (cd "$build" && ctest -R "^${pattern}\$" --timeout 600) >/dev/null 2>&1; then
                echo "test.sh: $name passed when run again alone"
            else
                echo "test.sh: $name failed again when run alone"
            fi
        done
    fi
    exit 1
fi
step "tests"
used=$(sort -u "$OSTX_PEERS_USED" | wc -l)
if ((full)); then
    # Every check ran and asked its peers afresh: an answer none of them used is stale.
    (cd "$verdicts" && find . -name '*.json' -printf '%P\n' | sort) > "$build/peers-kept.txt"
    sort -u "$OSTX_PEERS_USED" | comm -23 "$build/peers-kept.txt" - | (cd "$verdicts" && xargs -r rm -f)
    find "$verdicts" -mindepth 1 -type d -empty -delete
    echo "test.sh: peers asked afresh: $used answers kept," \
         "$(comm -23 "$build/peers-kept.txt" <(sort -u "$OSTX_PEERS_USED") | wc -l) stale ones removed"
else
    echo "test.sh: peers' answers used: $used; kept before the run $kept_before," \
         "now $(find "$verdicts" -name '*.json' | wc -l) (new inputs ask the peer and are kept)"
fi
# Where the peers that ran spent their time, by peer and whether their answer was kept.
awk -F'\t' '{n[$1 " (" $3 ")"]++; s[$1 " (" $3 ")"] += $2}
     END {for (k in n) printf "test.sh: peer ran: %s %d times, %.0f s\n", k, n[k], s[k]}' \
    "$OSTX_PEERS_ASKED" | sort
# Documents drawn on several threads at once, again under ThreadSanitizer (a build of its own:
# it does not mix with AddressSanitizer; only what those tests link is built).
if ! fits 2800; then
    echo "test.sh: the ThreadSanitizer tree and the benchmarks' build do not fit this run's" \
         "budget on $cores cores: they run in tools/test.sh --full"
    /usr/bin/python3 "$root/tools/slowest.py" "$build"
    exit 0
fi
tsan="$root/build/tsan"
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DOSTX_TSAN=ON -DOSTX_BENCH=OFF -DOSTX_WERROR=ON \
      -DOSTX_COMPILE_TIMES="${OSTX_COMPILE_TIMES:-}" >/dev/null
cmake --build "$tsan" --target wordproc_thread_tests sheet_thread_tests \
    appbase_thread_tests slides_thread_tests app_thread_tests
step "TSan build"
TSAN_OPTIONS="halt_on_error=1 suppressions=$root/tools/tsan-suppressions.txt" \
    ctest --test-dir "$tsan" --output-on-failure --timeout 300 \
          -R '^tsan\.(RenderThreadsCorpus|GdwThreads|GdwOpen|PreferencesThreads|TileCacheThreads|SlidesRenderThreadsCorpus|SlidesViewsThreadsCorpus|PdfTileThreads|FindThreads|WordScreenCursorChange)\.'
step "TSan tests"
# The benchmarks build in the release tree, where their figures mean something.
if ! fits 2200; then
    echo "test.sh: the benchmarks' build does not fit this run's budget on $cores cores:" \
         "it runs in tools/test.sh --full"
    /usr/bin/python3 "$root/tools/slowest.py" "$build"
    exit 0
fi
release="$root/build/release"
cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTX_TESTS=OFF \
      -DOSTX_COMPILE_TIMES="${OSTX_COMPILE_TIMES:-}" >/dev/null
cmake --build "$release" --target ostx_bench
step "release build of the benchmarks"
/usr/bin/python3 "$root/tools/slowest.py" "$build"
