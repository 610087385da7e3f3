#!/usr/bin/env bash
# The cost of Corvint with its window closed (keep running on, so only the machine-wide figures are sampled for the
# tray item, which shows in a trayer tray), next to htop -d 10 over the same minute: processor seconds of each
# (Corvint's helper programs included) and their ratio, whether a helper program runs, and Corvint's resident memory.
# Runs once at the machine's own processes and once with 1,000 more sleeping children that it starts and reaps; then
# prints the tray readout's drawing time per style ("menubar.render", ms per tick).
#
#   bench/closed_window.sh [build folder] [seconds per run]
#
# Needs Xvfb, openbox, trayer, xdotool, htop and tmux. Starts its own display, settings and runtime folders, so a Corvint
# already running elsewhere is neither seen nor disturbed.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$top/build/release}" && pwd)
seconds=${2:-60}
corvint="$build/src/app/corvint"
for tool in Xvfb openbox trayer xdotool htop tmux; do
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
  [ -n "${tray:-}" ] && kill "$tray" 2>/dev/null || true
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
# A window mapped before the window manager is up is never managed, and can't be focused for its key.
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
sleep 1
trayer --edge top --align right --widthtype request --height 24 --SetDockType true --transparent false \
  >/dev/null 2>&1 &
tray=$!
sleep 1
# Off the desktop's session bus: the item docks in this display's tray, not in a real panel.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"

export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_CONFIG_HOME/corvint" && mkdir -m 700 "$XDG_RUNTIME_DIR"
# Told already: the first close explains nothing, the first open shows no tip.
echo '{"explainedBackground": true, "toldHotkey": true}' >"$XDG_CONFIG_HOME/corvint/com.brackenloft.corvint.json"

CORVINT_TIMING=1 "$corvint" >"$work/timing" 2>&1 &
app=$!
window=
for _ in $(seq 1 100); do
  window=$(xdotool search --all --onlyvisible --pid "$app" --name "^Processes$" 2>/dev/null | head -n 1) && [ -n "$window" ] &&
    break
  sleep 0.1
done
[ -n "$window" ] || { echo "Corvint's window didn't show" >&2; exit 1; }
# The key goes to the focused window: wait until it is Corvint's.
xdotool windowactivate --sync "$window" 2>/dev/null || true
for _ in $(seq 1 50); do
  [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ] && break
  sleep 0.1
done
sleep 0.5
xdotool key --clearmodifiers ctrl+w
closed=
for _ in $(seq 1 100); do
  if ! xdotool search --all --onlyvisible --pid "$app" --name "^Processes$" >/dev/null 2>&1; then
    closed=1
    break
  fi
  sleep 0.1
done
if [ -z "$closed" ]; then
  echo "Corvint's window didn't close (active window: $(xdotool getactivewindow getwindowname 2>&1))" >&2
  exit 1
fi

tmux new-session -d -s "$session" -x 200 -y 50 "htop -d 10"
htop_pid=
for _ in $(seq 1 50); do
  htop_pid=$(pgrep -n -x htop -P "$(tmux display -p -t "$session" '#{pane_pid}')" 2>/dev/null || true)
  [ -z "$htop_pid" ] && htop_pid=$(tmux display -p -t "$session" '#{pane_pid}')
  [ "$(cat /proc/"$htop_pid"/comm 2>/dev/null)" = htop ] && break
  sleep 0.1
done

measure() {
  local label=$1
  sleep 3 # past the settling of what changed
  local pids=(/proc/[0-9]*) c0 h0 c1 h1
  local processes=${#pids[@]}
  c0=$(ticks_of_tree "$app")
  h0=$(ticks_of_tree "$htop_pid")
  sleep "$seconds"
  c1=$(ticks_of_tree "$app")
  h1=$(ticks_of_tree "$htop_pid")
  awk -v label="$label" -v n="$processes" -v c=$((c1 - c0)) -v h=$((h1 - h0)) -v hz="$hz" -v s="$seconds" 'BEGIN {
    ratio = (h > 0) ? sprintf("%.2fx", c / h) : "n/a"
    printf "%-22s %5d processes  corvint %6.2f s  htop %6.2f s  (per %d s)  ratio %s\n", label, n, c / hz, h / hz, s,
      ratio
  }'
  local helpers
  helpers=$(pgrep -P "$app" -l 2>/dev/null | awk '{print $2}' | grep -E 'corvint-(top|nettop)' | tr '\n' ' ' || true)
  echo "                       helper programs running: ${helpers:-none}  resident memory: $(awk '/VmRSS/ {printf "%.1f MB", $2 / 1024}' /proc/"$app"/status)"
}

measure "window closed"
for _ in $(seq 1 1000); do
  sleep 100000 &
  children+=($!)
done
measure "window closed, +1,000"
kill "${children[@]}" 2>/dev/null || true
wait "${children[@]}" 2>/dev/null || true
children=()

# The readout's drawing time per style: Corvint prints its UI timing every 20 ticks.
for style in cpuGraph cpuMemory icon; do
  kill "$app" 2>/dev/null && wait "$app" 2>/dev/null || true
  echo "{\"explainedBackground\": true, \"toldHotkey\": true, \"menuBarStyle\": \"$style\"}" \
    >"$XDG_CONFIG_HOME/corvint/com.brackenloft.corvint.json"
  CORVINT_TIMING=1 "$corvint" >"$work/timing" 2>&1 &
  app=$!
  sleep 45 # the second report: ticks 21 to 40, past the start-up
  awk -v style="$style" '/^ui ms\/tick:/ {
      for (i = 1; i <= NF; ++i) if ($i == "menubar.render") last = $(i + 1)
    }
    END { printf "menubar.render %-10s %s ms per tick\n", style, last == "" ? "n/a" : last }' "$work/timing"
done
