#!/usr/bin/env bash
# Installs what is missing, builds every library, program, test and benchmark with warnings as errors, and runs every
# test, the format and layer checks among them (label `lint`).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/deps.sh"

build="$top/build/test"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVINT_WERROR=ON -DCORVINT_BUILD_TESTS=ON -DCORVINT_BUILD_BENCH=ON \
  >/dev/null
cmake --build "$build" --parallel "$(nproc)"
cd "$build"
# Tests that need real X11 windows run under a virtual display with a window manager.
exec "$top/scripts/with-x11.sh" ctest --output-on-failure --parallel "$(nproc)" "$@"
