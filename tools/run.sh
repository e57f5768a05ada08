#!/usr/bin/env bash
# Sets up the machine, builds the release configuration (the application ostrane and the
# command-line program ostx) and starts ostrane with the given arguments (e.g. --home DIR).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/setup.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DOSTX_TESTS=OFF >/dev/null
cmake --build "$root/build/release" --target ostrane ostx
exec "$root/build/release/app/ostrane/ostrane" "$@"
