#!/usr/bin/env bash
# Sets up the machine, builds the release configuration and runs ostx with the given
# arguments (its usage when none are given).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/setup.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DOSTX_TESTS=OFF >/dev/null
cmake --build "$root/build/release" --target ostx
exec "$root/build/release/tools/ostx/ostx" "$@"
