#!/usr/bin/env bash
# Makes the Debian package from a build's programs and runs lintian on it: any error tag fails; warnings and notes
# are shown. Exits 77 (CTest's skip) when lintian is not installed.
# Usage: scripts/check-package.sh <build folder> [cpack program]
set -euo pipefail
build=$(cd "${1:?usage: check-package.sh <build folder> [cpack program]}" && pwd)
cpack=${2:-cpack}
if ! command -v lintian >/dev/null 2>&1; then
  echo "lintian is not installed: the package is not checked (apt-get install lintian)"
  exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log"
  exit 1
fi
debs=("$out"/*.deb)
status=0
lintian --fail-on error --display-info --tag-display-limit 0 "${debs[@]}" >"$out/lintian.log" 2>&1 || status=$?
# Root is what CI runs as; lintian only warns about it.
grep -v "running with root privileges is not recommended" "$out/lintian.log" || true
echo "lintian: exit status $status"
exit "$status"
