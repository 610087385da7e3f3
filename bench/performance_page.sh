#!/usr/bin/env bash
# The cost of Corvint with its window open on the Performance page (full sampling, the page's tiles, pane and charts
# refreshing every second), next to htop -d 10 and GNOME System Monitor's Resources tab (its figures refreshed each
# second, its graphs at their own step, on a display of its own) over the same minute: processor seconds of each whole
# process tree (Corvint's helper programs included) and their ratios, alone and with each one's X server, and the
# machine's load. Runs once at the machine's own processes and once with more sleeping children (2,800 unless told,
# which brings a quiet desktop near 3,000), so a cost that grows with the process count shows.
#
#   bench/performance_page.sh [build folder] [seconds] [more processes]
#
# Needs Xvfb, openbox, xdotool, htop, tmux and gnome-system-monitor (installed with the project's packages when
# missing). Starts its own display, settings and runtime folders, so a Corvint or a System Monitor already running
# elsewhere is neither seen nor disturbed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/desktop.sh"
bench_init "${1:-}" "${2:-}" gnome-system-monitor

start_display
write_settings '"startPage": "performance"'
start_corvint "^Performance$"
xdotool windowactivate --sync "$window"
start_htop
start_gsm resources
measure_twice "Performance page shown" "${3:-2800}"
