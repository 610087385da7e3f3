#!/usr/bin/env bash
# Corvint's resident memory at scale, and how its window rides out a burst of processes. With the machine brought to
# 3,000 processes by sleeping children, the real app shows every page of the sidebar once, then the Processes page;
# then a burst of sleeping children takes the machine to 30,000 processes for a while and ends at once. Prints the
# resident memory of Corvint and of each of its helper programs after the pages, at the burst's peak and one minute
# after it ended; the main thread's worst tick during the burst (the worst ingest as Corvint's own timing has it, and
# the most processor time the main thread took in any one second); and how long a key (a page change) takes to show
# just after the burst ends.
#
#   bench/memory_burst.sh [build folder] [processes during the burst] [processes before it]
#
# Defaults: build/release, 30000 and 3000. Needs Xvfb, openbox, xdotool, htop, tmux and a C++ compiler (the sleeping
# children's helper, bench/lib/sleepers.cpp, is built into the run's own folder). A pid_max below twice the burst is
# raised to 4194304 when run as root (the usual value on 64-bit systems), so other programs still find free pids;
# otherwise the run stops. Starts its own display, settings and runtime folders, so a Corvint already running
# elsewhere is neither seen nor disturbed; signals only the processes it started.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/desktop.sh"
peak_target=${2:-30000}
base_target=${3:-3000}
bench_init "${1:-}" "" c++

process_count() {
  local pids=(/proc/[0-9]*)
  echo "${#pids[@]}"
}

# Room for the burst: pids, threads, the per-user limit and memory (a sleeping child costs the kernel some 100 kB).
check_room() {
  local pid_max threads_max threads available
  pid_max=$(cat /proc/sys/kernel/pid_max)
  if [ "$pid_max" -lt $((2 * peak_target)) ]; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "kernel.pid_max is $pid_max: a burst to $peak_target processes needs twice that (run as root to raise it)" >&2
      exit 1
    fi
    echo 4194304 >/proc/sys/kernel/pid_max
    echo "raised kernel.pid_max from $pid_max to 4194304, so the burst leaves free pids for everything else"
  fi
  threads_max=$(cat /proc/sys/kernel/threads-max)
  threads=$(awk '{ split($4, f, "/"); print f[2] }' /proc/loadavg)
  if [ $((threads + peak_target)) -gt "$threads_max" ]; then
    echo "kernel.threads-max is $threads_max with $threads threads running: too few for the burst" >&2
    exit 1
  fi
  if [ "$(id -u)" -ne 0 ] && [ "$(ulimit -u)" != unlimited ] && [ "$(ulimit -u)" -lt $((peak_target + 1000)) ]; then
    echo "ulimit -u is $(ulimit -u): too few processes for the burst" >&2
    exit 1
  fi
  available=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)
  if [ "$available" -lt $((peak_target * 200)) ]; then
    echo "only $((available / 1024)) MB available: the burst's children need some $((peak_target / 5)) MB" >&2
    exit 1
  fi
}

# Starts a helper with that many sleeping children (none when the count is not positive); its pid in $sleeper.
# sleepers_ready says when they all exist.
start_sleepers() {
  sleeper_out="$work/sleepers-$1"
  "$work/sleepers" "$(($1 > 0 ? $1 : 0))" >"$sleeper_out" &
  sleeper=$!
  children+=("$sleeper")
}

sleepers_ready() {
  grep -q '^ready' "$sleeper_out" 2>/dev/null && return 0
  kill -0 "$sleeper" 2>/dev/null || { echo "the sleeping children could not all be made" >&2; exit 1; }
  return 1
}

# Ends a helper's children: it kills and reaps them before it exits.
end_sleepers() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  local kept=()
  for pid in "${children[@]}"; do [ "$pid" = "$1" ] || kept+=("$pid"); done
  children=("${kept[@]}")
}

rss_mb() {
  awk '/^VmRSS:/ { printf "%.1f", $2 / 1024; found = 1 } END { if (!found) printf "-" }' "/proc/$1/status" \
    2>/dev/null || echo -
}

# Corvint's helper programs now running, a line each: pid and name.
helpers() {
  pgrep -P "$app" -l 2>/dev/null | awk '$2 ~ /^corvint-/ { print $1, $2 }' || true
}

# "corvint <MB>  <helper> <MB>..." now.
memory_line() {
  local line pid name
  line="corvint $(rss_mb "$app")"
  while read -r pid name; do
    [ -n "$pid" ] && line+="  $name $(rss_mb "$pid")"
  done < <(helpers)
  echo "$line"
}

# The most resident memory seen of Corvint and of each helper, by name, kept in $work/peak.
note_peak() {
  { cat "$work/peak" 2>/dev/null || true; echo "corvint $(rss_mb "$app")"
    helpers | while read -r pid name; do echo "$name $(rss_mb "$pid")"; done
  } | awk '$2 != "-" { if (!($1 in m) || $2 + 0 > m[$1]) m[$1] = $2 + 0; if (!($1 in o)) o[$1] = n++ }
    END { for (k in m) print o[k], k, m[k] }' | sort -n | cut -d' ' -f2- >"$work/peak.new"
  mv "$work/peak.new" "$work/peak"
}

main_thread_ns() {
  cut -d' ' -f1 "/proc/$app/task/$app/schedstat" 2>/dev/null || echo 0
}

# Milliseconds from a key to the window's title naming the page it shows (polled, so a few ms coarse).
key_ms() {
  local key=$1 title=$2 t0 t1
  t0=$(date +%s%N)
  xdotool key --clearmodifiers "$key"
  for _ in $(seq 1 2000); do
    [ "$(xdotool getwindowname "$window" 2>/dev/null)" = "$title" ] && break
    sleep 0.002
  done
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000000))
}

show_page() {
  local key=$1 title=$2 ms
  ms=$(key_ms "$key" "$title")
  [ "$(xdotool getwindowname "$window" 2>/dev/null)" = "$title" ] || { echo "the $title page didn't show" >&2; exit 1; }
  echo "$ms"
}

check_room
c++ -O2 -o "$work/sleepers" "$top/bench/lib/sleepers.cpp"

now=$(process_count)
if [ "$now" -lt "$base_target" ]; then
  start_sleepers $((base_target - now))
  until sleepers_ready; do sleep 0.2; done
else
  echo "note: the machine already runs $now processes, more than the $base_target asked for before the burst"
fi
start_display
write_settings '"speed": "normal", "startPage": "processes"'
export CORVINT_TIMING=1 # the timing report: ingest per tick and the worst of each 20 ticks
start_corvint "^Processes$"
xdotool windowsize --sync "$window" 1180 740 windowactivate --sync "$window"
for _ in $(seq 1 50); do
  [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ] && break
  sleep 0.1
done
sleep 5
echo "machine: $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "start                    $(process_count) processes  $(memory_line)"

# Every page once, a few ticks each (the startup and services pages load their lists), then Processes.
index=0
for title in "Processes" "Performance" "App History" "Startup Apps" "All Processes" "Services"; do
  index=$((index + 1))
  [ "$index" -gt 1 ] && show_page "ctrl+$index" "$title" >/dev/null
  sleep 6
  printf '%-24s %s processes  %s\n' "$title shown" "$(process_count)" "$(memory_line)"
done
show_page ctrl+1 Processes >/dev/null
sleep 30
before=$(memory_line)
before_count=$(process_count)
printf '%-24s %s processes  %s\n' "then Processes (before)" "$before_count" "$before"

# The burst: up to the peak, held for 20 ticks, then ended at once.
reports_before=$(grep -c '^ui ms/tick:' "$work/timing" || true)
: >"$work/peak"
note_peak
main0=$(main_thread_ns)
worst_second=0
sample_second() {
  local main1
  main1=$(main_thread_ns)
  worst_second=$(awk -v a="$main0" -v b="$main1" -v w="$worst_second" 'BEGIN { d = (b - a) / 1e6; print (d > w) ? d : w }')
  main0=$main1
  note_peak
}
start_sleepers $((peak_target - $(process_count)))
burst=$sleeper
until sleepers_ready; do
  sleep 1
  sample_second
done
peak_count=$(process_count)
for _ in $(seq 1 20); do
  sleep 1
  sample_second
done
end_sleepers "$burst"
ended=$(date +%s)
after_count=$(process_count)

# Keys just after: to Performance and back, three times a second apart.
keys=()
for _ in 1 2 3; do
  keys+=("$(show_page ctrl+2 Performance)" "$(show_page ctrl+1 Processes)")
  sample_second
  sleep 1
done
while [ $(($(date +%s) - ended)) -lt 25 ]; do
  sleep 1
  sample_second
done
# A build from before the longest times were reported prints none: "-".
worst_ingest=$(tail -n +"$((reports_before + 1))" "$work/timing" | awk '/^ui worst ms:/ {
    for (i = 1; i <= NF; ++i) if ($i == "ingest(publish)") { seen = 1; if ($(i + 1) + 0 > w) w = $(i + 1) + 0 }
  } END { if (seen) printf "%.1f", w; else printf "-" }')
mean_ingest=$(tail -n +"$((reports_before + 1))" "$work/timing" | awk '/^ui ms\/tick:/ {
    for (i = 1; i <= NF; ++i) if ($i == "ingest(publish)" && $(i + 1) + 0 > w) w = $(i + 1) + 0
  } END { printf "%.1f", w }')
while [ $(($(date +%s) - ended)) -lt 60 ]; do sleep 1; done
after=$(memory_line)

printf '%-24s %s processes  %s\n' "burst peak" "$peak_count" "$(tr '\n' ' ' <"$work/peak" | sed 's/ \([a-z]\)/  \1/g')"
printf '%-24s %s processes  %s\n' "a minute after" "$(process_count)" "$after"
echo "main thread during the burst: worst ingest ${worst_ingest} ms (worst 20-tick mean ${mean_ingest} ms), " \
  "most processor time in one second $(printf '%.1f' "$worst_second") ms"
echo "keys just after the burst (page changes, ms): ${keys[*]}  worst $(printf '%s\n' "${keys[@]}" | sort -n | tail -n 1)"
echo "processes: before $before_count, peak $peak_count, just after $after_count; load $(cut -d' ' -f1-3 /proc/loadavg)"
