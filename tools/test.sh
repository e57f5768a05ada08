#!/usr/bin/env bash
# Sets up the machine, builds everything with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (fuzz targets included; a warning fails the build) and runs the
# whole test suite; then the several-threads tests under ThreadSanitizer, and the benchmarks'
# release build (built, not run, so that they cannot rot). Each step's time is printed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
started=$SECONDS
step_start=$SECONDS
step() {
    echo "test.sh: $1 took $((SECONDS - step_start)) s (total $((SECONDS - started)) s)"
    step_start=$SECONDS
}
"$root/tools/setup.sh"
step "set-up"
build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DOSTX_SANITIZE=ON -DOSTX_FUZZ=ON -DOSTX_WERROR=ON -DOSTX_BENCH=OFF >/dev/null
step "configure"
cmake --build "$build"
step "ASan build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# On a first run CTest knows no test's length and starts them in the order they were declared,
# which leaves the long corpus checks for the end; the stored lengths let it start those first.
costs="$build/Testing/Temporary/CTestCostData.txt"
if [ ! -s "$costs" ]; then
    mkdir -p "$(dirname "$costs")"
    grep -v '^#' "$root/tools/test-costs.txt" | awk '{print $1, 1, $2}' > "$costs"
fi
# A test still running after ten minutes has hung (each should take under one on two cores).
if ! (cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 600); then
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
# Documents drawn on several threads at once, again under ThreadSanitizer (a build of its own:
# it does not mix with AddressSanitizer; only what those tests link is built).
tsan="$root/build/tsan"
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DOSTX_TSAN=ON -DOSTX_BENCH=OFF -DOSTX_WERROR=ON >/dev/null
cmake --build "$tsan" --target wordproc_thread_tests sheet_thread_tests \
    appbase_thread_tests slides_thread_tests app_thread_tests
step "TSan build"
TSAN_OPTIONS="halt_on_error=1 suppressions=$root/tools/tsan-suppressions.txt" \
    ctest --test-dir "$tsan" --output-on-failure --timeout 300 \
          -R '^tsan\.(RenderThreadsCorpus|GdwThreads|GdwOpen|PreferencesThreads|TileCacheThreads|SlidesRenderThreadsCorpus|SlidesViewsThreadsCorpus|PdfTileThreads|FindThreads|WordScreenCursorChange)\.'
step "TSan tests"
# The benchmarks build in the release tree, where their figures mean something.
release="$root/build/release"
cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTX_TESTS=OFF >/dev/null
cmake --build "$release" --target ostx_bench
step "release build of the benchmarks"
/usr/bin/python3 "$root/tools/slowest.py" "$build"
