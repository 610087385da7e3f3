#!/usr/bin/env bash
# Builds the parsers' libFuzzer programs with clang and the address and undefined-behaviour sanitizers under
# build/fuzz, and runs each for the given number of seconds (default 20), starting from the test fixtures.
# Fails when any run finds a crash, a leak, a hang, a sanitizer report or a broken check; the input that did it is
# kept under build/fuzz/findings and its path printed.
#   scripts/fuzz.sh [seconds-per-target] [target ...]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-20}
shift $(($# > 0 ? 1 : 0))
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh [seconds-per-target] [target ...]" >&2
  exit 2
fi
"$top/scripts/deps.sh"

build="$top/build/fuzz"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-14 -DCORVINT_FUZZ=ON \
  >/dev/null
cmake --build "$build" --parallel "$(nproc)"

fixtures="$top/tests/fixtures"
# Seed inputs per program: fixture files or folders (searched through), relative to tests/fixtures.
declare -A seeds=(
  [fuzz_appcast_parser]="appcast"
  [fuzz_block_storage]="machine/proc/diskstats"
  [fuzz_debian_package]="debian"
  [fuzz_desktop_entry]="desktop"
  [fuzz_dpkg_database]="dpkg"
  [fuzz_drm_fdinfo]="drm/proc drm/usr"
  [fuzz_keyed_archive]="plist btm"
  [fuzz_kernel_stats]="machine/proc/stat machine/proc/loadavg toolproc/proc/loadavg"
  [fuzz_launchctl_parser]="launchctl"
  [fuzz_memory_info]="machine/proc/meminfo machine/proc/pressure"
  [fuzz_network_interfaces]="machine/proc/net proc-table/proc/net"
  [fuzz_nettop_parser]="nettop/run.csv"
  [fuzz_proc_files]="proc-table/proc toolproc/proc machine/proc/meminfo"
  [fuzz_proc_text]="machine/proc/self/mountinfo machine/proc/loadavg machine/sys/devices/system"
  [fuzz_property_list]="plist bundles"
  [fuzz_systemd_answers]="systemd/list-unit-files.json systemd/show-system.txt systemd/show-acme-backup.txt"
  [fuzz_top_parser]="top/one-sample.txt top/three-samples.txt"
  [fuzz_top_stream]="top/one-sample.txt top/three-samples.txt"
  [fuzz_unit_file]="units"
)
# Longest input tried; property lists need room for a binary list's tables.
declare -A max_len=([fuzz_systemd_answers]=8192 [fuzz_property_list]=16384 [fuzz_keyed_archive]=16384)

if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(find "$build/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -executable -printf '%f\n' | sort)
fi
[ ${#targets[@]} -gt 0 ] || {
  echo "No fuzz programs were built." >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings="$build/findings"
mkdir -p "$findings"

run_target() {
  local target=$1 corpus="$work/$1/corpus" log="$work/$1/log"
  mkdir -p "$corpus"
  local n=0 item file
  for item in ${seeds[$target]:-}; do
    while IFS= read -r -d '' file; do
      cp "$file" "$corpus/seed-$((n++))"
    done < <(find "$fixtures/$item" -type f -print0)
  done
  # Words of the format the mutations splice in (fuzz/<program>.dict).
  local dict=()
  [ -f "$top/fuzz/$target.dict" ] && dict=(-dict="$top/fuzz/$target.dict")
  if "$build/fuzz/$target" -max_total_time="$seconds" -max_len="${max_len[$target]:-4096}" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 "${dict[@]}" -artifact_prefix="$findings/$target-" "$corpus" \
    >"$log" 2>&1; then
    local runs speed
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    printf '%-26s ok    %10s runs %8s/s  corpus %s\n' "$target" "$runs" "$speed" "$(ls "$corpus" | wc -l)"
  else
    {
      printf '%-26s FAILED\n' "$target"
      grep -E -A40 '^==[0-9]+==|check failed|runtime error|^SUMMARY|deadly signal' "$log" | head -60 || tail -40 "$log"
      local input
      input=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)
      echo "Reproduce: $build/fuzz/$target ${input:-(no input saved; see the log above)}"
    } >"$work/$target/report"
    cat "$work/$target/report"
    return 1
  fi
}

# As many programs at once as there are processors.
jobs=$(nproc)
failed=0
running=0
for target in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/$target" ]; then
    echo "$target: no such fuzz program" >&2
    failed=$((failed + 1))
    continue
  fi
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=$((failed + 1))
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=$((failed + 1))
  running=$((running - 1))
done
echo "fuzz: $((${#targets[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
