#!/usr/bin/env bash
# Sets up the machine, builds everything with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (fuzz targets included; a warning fails the build) and runs the
# whole test suite.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/setup.sh"
build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DOSTX_SANITIZE=ON -DOSTX_FUZZ=ON -DOSTX_WERROR=ON -DOSTX_BENCH=OFF >/dev/null
cmake --build "$build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
# Every test fits in well under two minutes on two cores; one that takes longer has hung.
ctest --output-on-failure -j "$(nproc)" --timeout 120
# Documents drawn on several threads at once, again under ThreadSanitizer (a build of its own:
# it does not mix with AddressSanitizer).
tsan="$root/build/tsan"
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DOSTX_TSAN=ON -DOSTX_BENCH=OFF -DOSTX_WERROR=ON >/dev/null
cmake --build "$tsan" --target wordproc_thread_tests sheet_thread_tests appbase_thread_tests
TSAN_OPTIONS="halt_on_error=1 suppressions=$root/tools/tsan-suppressions.txt" ctest --test-dir "$tsan" --output-on-failure --timeout 300 \
      -R '^tsan\.(RenderThreadsCorpus|GdwThreads|GdwOpen|PreferencesThreads)\.'
