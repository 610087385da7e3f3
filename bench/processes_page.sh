#!/usr/bin/env bash
# The cost of Corvint with its window open on the Processes page at a 1 s refresh, next to htop -d 10 over the same
# minute: processor seconds of each (Corvint's helper programs included, and reported apart) and their ratio, the X
# server's and the tmux server's seconds apart (counted on neither side), and Corvint's resident memory. Runs once at
# the machine's own processes and once with 1,000 more sleeping children that it starts and reaps.
#
#   bench/processes_page.sh [build folder] [seconds per run]
#
# Needs Xvfb, openbox, xdotool, htop and tmux. Starts its own display, settings and runtime folders, so a Corvint
# already running elsewhere is neither seen nor disturbed.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
seconds=${2:-60}
corvint="$build/src/app/corvint"
for tool in Xvfb openbox xdotool htop tmux; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
[ -x "$corvint" ] || { echo "no $corvint: build first" >&2; exit 1; }

work=$(mktemp -d)
session="corvint-bench-$$"
children=()
cleanup() {
  tmux kill-session -t "$session" 2>/dev/null || true
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null || true
  [ ${#children[@]} -gt 0 ] && kill "${children[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Processor ticks of a process and of its reaped children, with those of its live descendants.
ticks_of_tree() {
  local root=$1
  # Processes come and go while they are read: a stat file that is gone is skipped.
  { cat /proc/[0-9]*/stat 2>/dev/null || true; } | awk -v root="$root" '
    {
      pid = $1
      line = $0
      sub(/^[0-9]+ \(.*\) /, "", line) # the name may hold spaces
      split(line, f, " ")
      parent[pid] = f[2]
      own[pid] = f[12] + f[13] + f[14] + f[15]
    }
    END {
      total = 0
      for (p in own) {
        q = p
        while (q != "" && q != root && q + 0 > 1) q = parent[q]
        if (q == root) total += own[p]
      }
      print total
    }'
}

hz=$(getconf CLK_TCK)

number="$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$number" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 200); do [ -s "$number" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n 1 "$number")"
unset WAYLAND_DISPLAY
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
sleep 1

export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_CONFIG_HOME/corvint" && mkdir -m 700 "$XDG_RUNTIME_DIR"
# Told already: the first close explains nothing, the first open shows no tip.
echo '{"explainedBackground": true, "toldHotkey": true, "speed": "normal", "startPage": "processes"}' >"$XDG_CONFIG_HOME/corvint/com.brackenloft.corvint.json"

"$corvint" >/dev/null 2>&1 &
app=$!
window=
for _ in $(seq 1 100); do
  window=$(xdotool search --onlyvisible --pid "$app" --name Corvint 2>/dev/null | head -n 1) && [ -n "$window" ] &&
    break
  sleep 0.1
done
[ -n "$window" ] || { echo "Corvint's window didn't show" >&2; exit 1; }
xdotool windowsize --sync "$window" 1180 740 windowactivate --sync "$window"

tmux new-session -d -s "$session" -x 200 -y 50 "htop -d 10"
htop_pid=
for _ in $(seq 1 50); do
  htop_pid=$(pgrep -n -x htop -P "$(tmux display -p -t "$session" '#{pane_pid}')" 2>/dev/null || true)
  [ -z "$htop_pid" ] && htop_pid=$(tmux display -p -t "$session" '#{pane_pid}')
  [ "$(cat /proc/"$htop_pid"/comm 2>/dev/null)" = htop ] && break
  sleep 0.1
done

tmux_server=$(tmux display -p -t "$session" '#{pid}')

# Processor ticks of one process alone, its reaped children included.
ticks_of() {
  awk '{ sub(/^[0-9]+ \(.*\) /, ""); print $12 + $13 + $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0
}

measure() {
  local label=$1
  sleep 3 # past the settling of what changed
  local pids=(/proc/[0-9]*) c0 h0 a0 x0 t0 c1 h1 a1 x1 t1
  local processes=${#pids[@]}
  c0=$(ticks_of_tree "$app")
  a0=$(ticks_of "$app")
  h0=$(ticks_of_tree "$htop_pid")
  x0=$(ticks_of "$xvfb")
  t0=$(ticks_of "$tmux_server")
  sleep "$seconds"
  c1=$(ticks_of_tree "$app")
  a1=$(ticks_of "$app")
  h1=$(ticks_of_tree "$htop_pid")
  x1=$(ticks_of "$xvfb")
  t1=$(ticks_of "$tmux_server")
  local rss
  rss=$(awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$app/status")
  # The helpers' share: the tree minus the app's own ticks (which hold its reaped helpers too, so this is a floor).
  awk -v label="$label" -v n="$processes" -v c=$((c1 - c0)) -v a=$((a1 - a0)) -v h=$((h1 - h0)) -v x=$((x1 - x0)) \
    -v t=$((t1 - t0)) -v hz="$hz" -v s="$seconds" -v rss="$rss" 'BEGIN {
    ratio = (h > 0) ? sprintf("%.2fx", c / h) : "n/a"
    printf "%-20s %5d processes  corvint %6.2f s (app %.2f, helpers %.2f)  htop %6.2f s  (per %d s)  ratio %s\n",
      label, n, c / hz, a / hz, (c - a) / hz, h / hz, s, ratio
    printf "%-20s X server %.2f s  tmux server %.2f s  corvint resident %s MB\n", "", x / hz, t / hz, rss
  }'
}

measure "Processes page"
for _ in $(seq 1 1000); do
  sleep 100000 &
  children+=($!)
done
measure "Processes page, +1,000"
kill "${children[@]}" 2>/dev/null || true
wait "${children[@]}" 2>/dev/null || true
children=()
