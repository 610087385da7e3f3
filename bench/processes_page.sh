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
source "$(dirname "${BASH_SOURCE[0]}")/lib/desktop.sh"
bench_init "${1:-}" "${2:-}"

start_display
write_settings '"speed": "normal", "startPage": "processes"'
start_corvint "^Processes$"
xdotool windowsize --sync "$window" 1180 740 windowactivate --sync "$window"
start_htop
measure_twice "Processes page"
