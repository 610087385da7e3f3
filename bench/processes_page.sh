#!/usr/bin/env bash
# The cost of Corvint with its window open on the Processes page at a 1 s refresh, next to htop -d 10 and GNOME System
# Monitor's Processes tab (refreshed each second, every process listed) over the same minute: processor seconds of
# each whole process tree (Corvint's helper programs included, and reported apart) and their ratios, the X servers' and
# the tmux server's seconds apart (System Monitor on a display of its own), Corvint's resident memory and the machine's
# load. Runs at the machine's own processes, at about 200 (a desktop's usual count: sleeping children make up what the
# machine lacks) and with 2,800 more than that (near 3,000), children that it starts and reaps, and gives what each
# process added from about 200 costs each side per tick.
#
#   bench/processes_page.sh [build folder] [seconds per run] [added to the 200]
#
# Needs Xvfb, openbox, xdotool, htop, tmux and gnome-system-monitor (installed with the project's packages when
# missing). Starts its own display, settings and runtime folders, so a Corvint or a System Monitor already running
# elsewhere is neither seen nor disturbed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/desktop.sh"
bench_init "${1:-}" "${2:-}" gnome-system-monitor

start_display
write_settings '"speed": "normal", "startPage": "processes"'
start_corvint "^Processes$"
xdotool windowsize --sync "$window" 1180 740 windowactivate --sync "$window"
start_htop
start_gsm processes
measure "Processes page"
top_up_to 200
measure_twice "Processes page, ~200" "${3:-2800}"
