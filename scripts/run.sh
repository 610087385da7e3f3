#!/usr/bin/env bash
# Installs what is missing, makes a Release build and starts Corvint.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/deps.sh"

build="$top/build/release"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVINT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)"
exec "$build/src/app/corvint" "$@"
