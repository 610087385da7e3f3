# shellcheck shell=bash
# What the whole-app benchmarks share: a private X display with a window manager, Corvint started on its own
# settings and runtime folders, htop -d 10 beside it under tmux and, where a script asks, GNOME System Monitor beside
# both, and a measure of each over the same seconds.
#
# A script sources this, then calls bench_init "${1:-}" "${2:-}" <tools it needs beyond Xvfb, openbox, xdotool, htop,
# tmux>, its own arguments being [build folder] [seconds per run]. A tool that is missing is installed with the
# project's packages (scripts/deps.sh).

# The live processes of a tree, one line each: pid and processor ticks (its reaped children included).
tree_members() {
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
      for (p in own) {
        q = p
        while (q != "" && q != root && q + 0 > 1) q = parent[q]
        if (q == root) print p, own[p]
      }
    }'
}

# Processor ticks of a process and of its reaped children, with those of its live descendants.
ticks_of_tree() {
  tree_members "$1" | awk '{ total += $2 } END { print total + 0 }'
}

# Processor nanoseconds of each live thread of a process and of its live descendants, a line each: thread and time.
# Ticks are 10 ms: over a minute that is a fifth of what Corvint spends with its window closed, so its ratio is read
# from these.
thread_ns_of_tree() {
  local pid task
  for pid in $(tree_members "$1" | awk '{ print $1 }'); do
    for task in /proc/"$pid"/task/[0-9]*; do
      if [ -r "$task/schedstat" ]; then
        echo "${task##*/} $(cut -d' ' -f1 "$task/schedstat" 2>/dev/null || echo 0)"
      fi
    done
  done
}

# The time the threads listed in $2 ran since the listing in $1. A thread that ended in between counts nothing (the
# ticks hold it), and one that started counts from 0; without this, the idle workers a thread pool lets go would take
# their start-up work off the sum.
ns_between() {
  awk 'NR == FNR { before[$1] = $2; next } { total += $2 - (($1 in before) ? before[$1] : 0) }
    END { printf "%.0f\n", total }' "$1" "$2"
}

# Processor ticks of one process alone, its reaped children included.
ticks_of() {
  awk '{ sub(/^[0-9]+ \(.*\) /, ""); print $12 + $13 + $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0
}

bench_cleanup() {
  tmux kill-session -t "$session" 2>/dev/null || true
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null || true
  [ -n "${gsm:-}" ] && kill "$gsm" 2>/dev/null && wait "$gsm" 2>/dev/null || true
  [ ${#children[@]} -gt 0 ] && kill "${children[@]}" 2>/dev/null || true
  # The display goes too before the wait for every job: a wait while it still runs would never end.
  [ -n "${tray:-}" ] && kill "$tray" 2>/dev/null || true
  [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  [ -n "${gsm_xvfb:-}" ] && kill "$gsm_xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}

# bench_init <build folder or ""> <seconds per run or ""> [extra tools]
bench_init() {
  top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  build=$(cd "${1:-$top/build/release}" && pwd)
  seconds=${2:-60}
  shift 2
  corvint="$build/src/app/corvint"
  local tool
  for tool in Xvfb openbox xdotool htop tmux "$@"; do
    command -v "$tool" >/dev/null || "$top/scripts/deps.sh" >&2
    command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
  done
  [ -x "$corvint" ] || { echo "no $corvint: build first" >&2; exit 1; }
  hz=$(getconf CLK_TCK)
  work=$(mktemp -d)
  session="corvint-bench-$$"
  children=()
  trap bench_cleanup EXIT
}

# Xvfb and openbox; returns once the window manager manages windows (one mapped before it is up never is).
start_display() {
  local number="$work/display"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$number" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 1 200); do [ -s "$number" ] && break; sleep 0.05; done
  export DISPLAY=":$(head -n 1 "$number")"
  unset WAYLAND_DISPLAY
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
  sleep 1
  export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
  mkdir -p "$XDG_CONFIG_HOME/corvint" && mkdir -m 700 "$XDG_RUNTIME_DIR"
}

# Corvint's settings, as JSON members after those that keep the first close and the first open quiet.
write_settings() {
  echo "{\"explainedBackground\": true, \"toldHotkey\": true${1:+, $1}}" \
    >"$XDG_CONFIG_HOME/corvint/com.brackenloft.corvint.json"
}

# Starts Corvint (its output into $work/timing) and waits for its visible window titled by the pattern.
start_corvint() {
  local title=$1
  "$corvint" >"$work/timing" 2>&1 &
  app=$!
  window=$(visible_window "$app" "$title") || { echo "Corvint's window didn't show" >&2; exit 1; }
}

# The first visible window of process $1 whose title matches $2, waited for (10 s at most).
visible_window() {
  local found
  for _ in $(seq 1 100); do
    found=$(xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null | head -n 1) &&
      [ -n "$found" ] && { echo "$found"; return 0; }
    sleep 0.1
  done
  return 1
}

start_htop() {
  tmux new-session -d -s "$session" -x 200 -y 50 "htop -d 10"
  htop_pid=
  for _ in $(seq 1 50); do
    htop_pid=$(pgrep -n -x htop -P "$(tmux display -p -t "$session" '#{pane_pid}')" 2>/dev/null || true)
    [ -z "$htop_pid" ] && htop_pid=$(tmux display -p -t "$session" '#{pane_pid}')
    [ "$(cat /proc/"$htop_pid"/comm 2>/dev/null)" = htop ] && break
    sleep 0.1
  done
  tmux_server=$(tmux display -p -t "$session" '#{pid}')
}

# GNOME System Monitor on its tab $1 (processes or resources), its figures and process list refreshed each second and
# every process listed, from settings of its own in this run's folder. Its graphs keep their own step (a tenth of a
# second), at which they show the last minute as Corvint's charts do; at a step of a second they would show ten minutes
# and move a pixel a second. It gets an X display of its own: GTK has the X server draw much of what it shows, and
# Corvint draws its own pixels, so each program's display work is counted apart ($gsm_xvfb).
start_gsm() {
  local settings="$XDG_CONFIG_HOME/glib-2.0/settings" number="$work/gsm-display"
  mkdir -p "$settings"
  printf '%s\n' "[org/gnome/gnome-system-monitor]" "current-tab='$1'" "update-interval=1000" \
    "show-whose-processes='all'" "window-state=(1200, 740, 0, 0)" >"$settings/keyfile"
  Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$number" >/dev/null 2>&1 &
  gsm_xvfb=$!
  for _ in $(seq 1 200); do [ -s "$number" ] && break; sleep 0.05; done
  local gsm_display=":$(head -n 1 "$number")"
  # Its settings from that file, and neither the desktop's session bus nor its accessibility bus.
  DISPLAY="$gsm_display" GSETTINGS_BACKEND=keyfile NO_AT_BRIDGE=1 DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
    gnome-system-monitor >"$work/gsm.log" 2>&1 &
  gsm=$!
  DISPLAY="$gsm_display" visible_window "$gsm" "System Monitor" >/dev/null ||
    { echo "GNOME System Monitor's window didn't show" >&2; exit 1; }
  xdotool windowactivate --sync "$window"
}

# Corvint's processor seconds (helpers included, and apart) next to htop's, and GNOME System Monitor's when it runs,
# over $seconds, the X and tmux servers' apart (counted on no side but in the line that adds each display's X server to
# its program), the helper programs running, Corvint's resident memory and the machine's load. Leaves each side's
# exact run time in nanoseconds in last_corvint_ns, last_htop_ns and last_gsm_ns.
measure() {
  local label=$1
  sleep 3 # past the settling of what changed
  local pids=(/proc/[0-9]*) c0 h0 a0 x0 t0 c1 h1 a1 x1 t1 cn hn
  local processes=${#pids[@]}
  local g0=0 g1=0 gn=0 gx0=0 gx1=0
  thread_ns_of_tree "$app" >"$work/corvint-threads-0"
  thread_ns_of_tree "$htop_pid" >"$work/htop-threads-0"
  [ -z "${bare_rows:-}" ] || thread_ns_of_tree "$bare_rows" >"$work/bare-threads-0"
  if [ -n "${gsm:-}" ]; then
    thread_ns_of_tree "$gsm" >"$work/gsm-threads-0"
    g0=$(ticks_of_tree "$gsm")
    gx0=$(ticks_of "$gsm_xvfb")
  fi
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
  thread_ns_of_tree "$app" >"$work/corvint-threads-1"
  thread_ns_of_tree "$htop_pid" >"$work/htop-threads-1"
  cn=$(ns_between "$work/corvint-threads-0" "$work/corvint-threads-1")
  hn=$(ns_between "$work/htop-threads-0" "$work/htop-threads-1")
  if [ -n "${bare_rows:-}" ]; then
    thread_ns_of_tree "$bare_rows" >"$work/bare-threads-1"
    last_bare_ns=$(ns_between "$work/bare-threads-0" "$work/bare-threads-1")
  fi
  if [ -n "${gsm:-}" ]; then
    g1=$(ticks_of_tree "$gsm")
    gx1=$(ticks_of "$gsm_xvfb")
    thread_ns_of_tree "$gsm" >"$work/gsm-threads-1"
    gn=$(ns_between "$work/gsm-threads-0" "$work/gsm-threads-1")
  fi
  last_corvint_ns=$cn last_htop_ns=$hn last_gsm_ns=$gn
  local rss helpers
  rss=$(awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$app/status")
  helpers=$(pgrep -P "$app" -l 2>/dev/null | awk '{print $2}' | grep -E 'corvint-(top|nettop)' | tr '\n' ' ' || true)
  # The helpers' share: the tree minus the app's own ticks (which hold its reaped helpers too, so this is a floor).
  awk -v label="$label" -v n="$processes" -v c=$((c1 - c0)) -v a=$((a1 - a0)) -v h=$((h1 - h0)) -v x=$((x1 - x0)) \
    -v t=$((t1 - t0)) -v hz="$hz" -v s="$seconds" -v rss="$rss" -v helpers="${helpers:-none}" \
    -v cn="$cn" -v hn="$hn" -v g=$((g1 - g0)) -v gn="$gn" -v gsm="${gsm:-}" -v gx=$((gx1 - gx0)) \
    -v load="$(cut -d' ' -f1-3 /proc/loadavg)" 'BEGIN {
    ratio = (h > 0) ? sprintf("%.2fx", c / h) : "n/a"
    printf "%-24s %5d processes  corvint %6.2f s (app %.2f, helpers %.2f)  htop %6.2f s  (per %d s)  ratio %s\n",
      label, n, c / hz, a / hz, (c - a) / hz, h / hz, s, ratio
    printf "%-24s run time (exact): corvint %.1f ms  htop %.1f ms  ratio %s\n", "", cn / 1e6, hn / 1e6,
      (hn > 0) ? sprintf("%.3fx", cn / hn) : "n/a"
    if (gsm != "") {
      printf "%-24s GNOME System Monitor %.2f s, run time (exact) %.1f ms  corvint / it %s\n", "", g / hz, gn / 1e6,
        (gn > 0) ? sprintf("%.3fx", cn / gn) : "n/a"
      printf "%-24s with the X server of its own display: corvint %.2f s  GNOME System Monitor %.2f s  ratio %s\n", "",
        (c + x) / hz, (g + gx) / hz, (g + gx > 0) ? sprintf("%.2fx", (c + x) / (g + gx)) : "n/a"
    }
    printf "%-24s X server %.2f s  tmux server %.2f s  helper programs running: %s  corvint resident %s MB\n", "",
      x / hz, t / hz, helpers, rss
    printf "%-24s load average %s\n", "", load
  }'
}

# Starts $1 sleeping children, reaped with the others at the end.
start_sleepers() {
  for _ in $(seq 1 "$1"); do
    sleep 100000 &
    children+=($!)
  done
}

# Sleeping children until the machine has about $1 processes; none when it has as many already.
top_up_to() {
  local pids=(/proc/[0-9]*)
  [ "${#pids[@]}" -lt "$1" ] && start_sleepers $(($1 - ${#pids[@]}))
  return 0
}

# measure, then again with more sleeping children ($2, 1,000 unless told) that it starts and reaps, and what each added
# process costs Corvint per tick against what it costs htop (and GNOME System Monitor), from the exact run times.
measure_twice() {
  local more=${2:-1000}
  measure "$1"
  local c0=$last_corvint_ns h0=$last_htop_ns g0=$last_gsm_ns
  start_sleepers "$more"
  measure "$1, +$more"
  # Nanoseconds over the run, per second, per added process: microseconds of each tick.
  awk -v c=$((last_corvint_ns - c0)) -v h=$((last_htop_ns - h0)) -v g=$((last_gsm_ns - g0)) -v s="$seconds" \
    -v n="$more" -v gsm="${gsm:-}" 'BEGIN {
    printf "%-24s each added process per tick: corvint %.2f us  htop %.2f us  ratio %s", "", c / 1e3 / s / n,
      h / 1e3 / s / n, (h > 0) ? sprintf("%.3fx", c / h) : "n/a"
    if (gsm != "")
      printf "  GNOME System Monitor %.2f us", g / 1e3 / s / n
    printf "\n"
  }'
  kill "${children[@]}" 2>/dev/null || true
  wait "${children[@]}" 2>/dev/null || true
  children=()
}
