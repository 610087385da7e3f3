#!/usr/bin/env bash
# The cost of Corvint's Processes page under process churn as a parallel build makes it, next to htop -d 10 over the
# same minute: first with the machine as it is, then while bench/lib/churn.cpp starts a few hundred processes a second
# that live a second or less and, every 5 s, a burst of 1,500 that all end together 2 s later (rows coming in each
# tick, a tick where most of a group goes at once, groups regrouped every tick). Gives processor seconds of each whole
# process tree and their ratio as processes_page.sh does, and the stages of Corvint's main thread per tick during the
# churn (its own timing report) with the worst of them, so what a bad run hits shows. Beside both runs
# bench/lib/bare_rows.cpp reads only the files that each new process's row is made of, its cgroup aside: what the churn
# adds to its cost is a floor under any reader's, given against htop's too.
#
#   bench/churn.sh [build folder] [seconds per run] [short-lived per second] [burst] [burst every s] [burst life s]
#
# Defaults: build/release, 60, 300, 1500, 5, 2. Needs Xvfb, openbox, xdotool, htop, tmux and a C++ compiler. Starts its
# own display, settings and runtime folders; signals only the processes it started.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/desktop.sh"
rate=${3:-300}
burst=${4:-1500}
every=${5:-5}
life=${6:-2}
bench_init "${1:-}" "${2:-}" c++
c++ -O2 -o "$work/churn" "$top/bench/lib/churn.cpp"
c++ -O2 -o "$work/bare_rows" "$top/bench/lib/bare_rows.cpp"

# The stage times of the timing reports after the first $1 lines of the output: the mean per tick and the worst
# single time of each stage, largest first.
stages_since() {
  tail -n +"$(($1 + 1))" "$work/timing" | awk '
    /^ui ms\/tick:/ { ++reports; for (i = 3; i < NF; i += 2) mean[$i] += $(i + 1) }
    /^ui worst ms:/ { for (i = 4; i < NF; i += 2) if ($(i + 1) + 0 > worst[$i]) worst[$i] = $(i + 1) + 0 }
    END {
      if (!reports) { print "  (no timing reports)"; exit }
      for (s in mean) printf "  %-22s %7.2f ms/tick  worst %7.1f ms\n", s, mean[s] / reports, worst[s]
    }' | sort -k2 -n -r
}

start_display
write_settings '"speed": "normal", "startPage": "processes"'
export CORVINT_TIMING=1
start_corvint "^Processes$"
xdotool windowsize --sync "$window" 1180 740 windowactivate --sync "$window"
start_htop
"$work/bare_rows" &
bare_rows=$!
children+=("$bare_rows")
echo "machine: $(nproc) processors"
measure "Processes page, steady"
steady_corvint=$last_corvint_ns steady_htop=$last_htop_ns steady_bare=$last_bare_ns

"$work/churn" "$rate" "$burst" "$every" "$life" >"$work/churn.out" &
children+=($!)
for _ in $(seq 1 100); do grep -q ready "$work/churn.out" && break; sleep 0.1; done
reports_before=$(wc -l <"$work/timing")
measure "Processes page, churn"
kill -0 "$bare_rows" 2>/dev/null || { echo "the bare reader ended before the runs did: no floor" >&2; exit 1; }
echo "churn: $rate short-lived a second, $burst every $every s for $life s"
echo "Corvint's main thread per tick during the churn (stage, mean, worst single):"
stages_since "$reports_before"
awk -v c0="$steady_corvint" -v h0="$steady_htop" -v c="$last_corvint_ns" -v h="$last_htop_ns" \
  -v b0="$steady_bare" -v b="$last_bare_ns" 'BEGIN {
  printf "what the churn added (exact run time): corvint %.1f ms  htop %.1f ms  ratio %s\n", (c - c0) / 1e6,
    (h - h0) / 1e6, (h - h0 > 0) ? sprintf("%.3fx", (c - c0) / (h - h0)) : "n/a"
  printf "what it added to the floor of bare reads: %.1f ms  against htop %s\n", (b - b0) / 1e6,
    (h - h0 > 0) ? sprintf("%.3fx", (b - b0) / (h - h0)) : "n/a"
}'
