#!/usr/bin/env bash
# The cost of Corvint with its window open on the Performance page (full sampling, the page's tiles, pane and charts
# refreshing every second), next to htop -d 10 over the same minute: processor seconds of each (Corvint's helper
# programs included) and their ratio.
#
#   bench/performance_page.sh [build folder] [seconds]
#
# Needs Xvfb, openbox, xdotool, htop and tmux. Starts its own display, settings and runtime folders, so a Corvint
# already running elsewhere is neither seen nor disturbed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/desktop.sh"
bench_init "${1:-}" "${2:-}"

start_display
write_settings '"startPage": "performance"'
start_corvint "^Performance$"
xdotool windowactivate --sync "$window"
start_htop
measure "Performance page shown"
