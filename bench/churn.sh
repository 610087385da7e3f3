#!/usr/bin/env bash
# The cost of Corvint's Processes page under process churn as a parallel build makes it, next to htop -d 10 over the
# same minute: first with the machine as it is, then while bench/lib/churn.cpp starts a few hundred processes a second
# that live a second or less and, every 5 s, a burst of 1,500 that all end together 2 s later (rows coming in each
# tick, a tick where most of a group goes at once, groups regrouped every tick). Gives processor seconds of each whole
# process tree and their ratio as processes_page.sh does, and the stages of Corvint's main thread per tick during the
# churn (its own timing report) with the worst of them, so what a bad run hits shows. Beside both runs
# bench/lib/bare_rows.cpp reads only the files that each new process's row is made of, its cgroup aside: what the churn
# adds to its cost is a floor under any reader's, given against htop's too. The churn is measured over several runs in a
# row ([runs], 3 by default), each against the steady run: one run's ratio moves by a fifth and more from one to the
# next on a shared machine, so the verdict is their median, with the ratio of their sums beside it.
#
#   bench/churn.sh [build folder] [seconds per run] [short-lived per second] [burst] [burst every s] [burst life s]
#                  [runs]
#
# Defaults: build/release, 60, 300, 1500, 5, 2, 3. Needs Xvfb, openbox, xdotool, htop, tmux and a C++ compiler. Starts
# its own display, settings and runtime folders; signals only the processes it started.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/desktop.sh"
rate=${3:-300}
burst=${4:-1500}
every=${5:-5}
life=${6:-2}
runs=${7:-3}
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "runs: a whole number from 1" >&2; exit 1; }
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
added=()
for run in $(seq 1 "$runs"); do
  measure "Processes page, churn $run/$runs"
  added+=("$((last_corvint_ns - steady_corvint)) $((last_htop_ns - steady_htop)) $((last_bare_ns - steady_bare))")
done
kill -0 "$bare_rows" 2>/dev/null || { echo "the bare reader ended before the runs did: no floor" >&2; exit 1; }
echo "churn: $rate short-lived a second, $burst every $every s for $life s"
echo "Corvint's main thread per tick during the churn (stage, mean, worst single):"
stages_since "$reports_before"
printf '%s\n' "${added[@]}" | awk '
  {
    sc += $1; sh += $2; sb += $3
    # A run where htop added nothing has no ratio; one where Corvint cost less than in the steady run has a negative
    # one, which still counts.
    if ($2 > 0) m[++n] = $1 / $2
    printf "run %d, what the churn added (exact run time): corvint %.1f ms  htop %.1f ms  ratio %s",
      NR, $1 / 1e6, $2 / 1e6, ($2 > 0) ? sprintf("%.3fx", $1 / $2) : "n/a"
    printf "  bare reads %.1f ms (%s)\n", $3 / 1e6, ($2 > 0) ? sprintf("%.3fx", $3 / $2) : "n/a"
  }
  END {
    # The median of the runs with a ratio; an even count takes the mean of the middle two.
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && m[j - 1] > m[j]; --j) { t = m[j]; m[j] = m[j - 1]; m[j - 1] = t }
    median = (n == 0) ? "n/a" : sprintf("%.3fx", (n % 2) ? m[(n + 1) / 2] : (m[n / 2] + m[n / 2 + 1]) / 2)
    printf "what the churn added over %d runs: corvint against htop, median %s (lowest %s, highest %s),", NR, median,
      n ? sprintf("%.3fx", m[1]) : "n/a", n ? sprintf("%.3fx", m[n]) : "n/a"
    printf " of the sums %s\n", (sh > 0) ? sprintf("%.3fx", sc / sh) : "n/a"
    printf "what it added to the floor of bare reads, of the sums: against htop %s\n",
      (sh > 0) ? sprintf("%.3fx", sb / sh) : "n/a"
  }'
