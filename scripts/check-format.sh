#!/usr/bin/env bash
# Fails, naming the files, when a C++ source under src, tools, tests, bench or fuzz differs from what clang-format
# (with the repository's .clang-format) makes of it. `clang-format -i <file>` mends one.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
command -v clang-format >/dev/null || {
  echo "clang-format is missing (scripts/deps.sh installs it)" >&2
  exit 1
}
mapfile -d '' files < <(find src tools tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.h.in' \) -print0 | sort -z)
# One clang-format run per batch of files; it names each file that differs.
unformatted=$(printf '%s\0' "${files[@]}" | xargs -0 -n 64 -P 2 clang-format --dry-run --Werror 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error:.*/\1/p' | sort -u || true)
if [ -n "$unformatted" ]; then
  echo "Not formatted (clang-format -i mends each):" >&2
  echo "$unformatted" >&2
  exit 1
fi
echo "format: ${#files[@]} files checked"
