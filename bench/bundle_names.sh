#!/usr/bin/env bash
# The longest user-interface work of one tick while another user starts forty processes from bundles whose property
# lists are 4 MiB each: Corvint with its window on the Processes page at twice a second, CORVINT_TIMING on, the
# processes started as uid 65534 (no account needed) a few ticks after the window shows, then twenty more ticks.
# Prints the worst single time of each timed stage over the run and the worst of all; a tick stays under 100 ms.
#
#   bench/bundle_names.sh [build folder]
#
# Runs as root (it starts the processes as another uid). Needs Xvfb, openbox and xdotool. Starts and ends its own
# display and processes.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/desktop.sh"
bench_init "${1:-}" 0
[ "$(id -u)" = 0 ] || { echo "run as root: the processes are started as another uid" >&2; exit 1; }
other=65534

# The bundles sit in a folder of the other user's, each running a copy of sleep as its executable.
bundles=$(mktemp -d /tmp/corvint-bundles.XXXXXX)
chmod 755 "$bundles"
python3 - "$bundles" <<'PY'
import os, sys
root = sys.argv[1]
padding = "x" * (4 * 1024 * 1024 - 400)
for i in range(40):
    contents = os.path.join(root, "Heavy%d.app" % i, "Contents")
    os.makedirs(os.path.join(contents, "MacOS"))
    with open(os.path.join(contents, "Info.plist"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
                '<key>CFBundleName</key><string>Heavy %d</string>'
                '<key>Padding</key><string>%s</string></dict></plist>\n' % (i, padding))
PY
for i in $(seq 0 39); do cp /bin/sleep "$bundles/Heavy$i.app/Contents/MacOS/heavy"; done
chown -R "$other:$other" "$bundles"
trap 'bench_cleanup; rm -rf "$bundles"' EXIT

start_display
write_settings '"speed": "high", "startPage": "processes"'
export CORVINT_TIMING=1
start_corvint "^Processes$"
sleep 3
for i in $(seq 0 39); do
  setpriv --reuid="$other" --regid="$other" --clear-groups "$bundles/Heavy$i.app/Contents/MacOS/heavy" 600 &
  children+=($!)
done
# Twenty ticks at 0.5 s print a report; two reports cover the processes' arrival and what follows.
for _ in $(seq 1 60); do
  [ "$(grep -c '^ui worst ms:' "$work/timing" || true)" -ge 3 ] && break
  sleep 1
done
kill "${children[@]}" 2>/dev/null || true
wait "${children[@]}" 2>/dev/null || true
children=()

grep '^ui worst ms:' "$work/timing" | sed 's/^ui worst ms: //' | tr -s ' ' '\n' | paste - - |
  awk '{ if ($2 + 0 > worst[$1]) worst[$1] = $2 + 0 }
       END { all = 0; for (k in worst) { printf "%-24s %9.2f ms\n", k, worst[k]; if (worst[k] > all) all = worst[k] }
             printf "worst stage of any tick: %.2f ms (%s)\n", all, all < 100 ? "under 100 ms" : "over 100 ms" }'
