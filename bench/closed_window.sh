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
source "$(dirname "${BASH_SOURCE[0]}")/lib/desktop.sh"
bench_init "${1:-}" "${2:-}" trayer

start_display
trayer --edge top --align right --widthtype request --height 24 --SetDockType true --transparent false \
  >/dev/null 2>&1 &
tray=$!
sleep 1
# Off the desktop's session bus: the item docks in this display's tray, not in a real panel.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"

write_settings
export CORVINT_TIMING=1 # the UI's timing report, for the readout's drawing time below
start_corvint "^Processes$"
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

start_htop
measure_twice "window closed"

# The readout's drawing time per style: Corvint prints its UI timing every 20 ticks.
for style in cpuGraph cpuMemory icon; do
  kill "$app" 2>/dev/null && wait "$app" 2>/dev/null || true
  write_settings "\"menuBarStyle\": \"$style\""
  "$corvint" >"$work/timing" 2>&1 &
  app=$!
  sleep 45 # the second report: ticks 21 to 40, past the start-up
  awk -v style="$style" '/^ui ms\/tick:/ {
      for (i = 1; i <= NF; ++i) if ($i == "menubar.render") last = $(i + 1)
    }
    END { printf "menubar.render %-10s %s ms per tick\n", style, last == "" ? "n/a" : last }' "$work/timing"
done
