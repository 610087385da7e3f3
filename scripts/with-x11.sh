#!/usr/bin/env bash
# Runs a command under a private Xvfb display with openbox as the window manager, then stops both.
set -euo pipefail
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "Xvfb is missing; run scripts/deps.sh" >&2
  exit 1
fi
# Xvfb picks a free display number itself and writes it out once it accepts clients: no two runs at the same time
# end up on one display, and what a killed server left behind is taken over.
number=$(mktemp)
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$number" >/dev/null 2>&1 &
xvfb=$!
cleanup() {
  [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -f "$number"
}
trap cleanup EXIT
display=
for _ in $(seq 1 200); do
  if [ "$(wc -l <"$number")" -ge 1 ]; then
    display=":$(head -n 1 "$number")"
    break
  fi
  sleep 0.05
done
if [ -z "$display" ]; then
  echo "Xvfb didn't start" >&2
  exit 1
fi
export DISPLAY="$display"
unset WAYLAND_DISPLAY
# A window manager can fail to reach a server that has only just announced its display; one that has ended is started
# again rather than waited for.
start_wm() {
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
}
keep_wm() {
  kill -0 "$wm" 2>/dev/null || start_wm
}
start_wm
# Tests expect a managed desktop from their first window on: wait until the window manager has announced itself.
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  keep_wm
  sleep 0.05
done
# It announces itself before it has finished starting, and a window mapped in between is never managed: wait until
# a probe window gets framed (mapping another one when the first was lost).
managed=
for _ in $(seq 1 20); do
  keep_wm
  xmessage -title corvint-wm-probe -geometry +0+0 probe >/dev/null 2>&1 &
  probe=$!
  for _ in $(seq 1 20); do
    xprop -name corvint-wm-probe WM_STATE 2>/dev/null | grep -q "window state" && { managed=1; break; }
    sleep 0.05
  done
  kill "$probe" 2>/dev/null || true
  wait "$probe" 2>/dev/null || true
  [ -n "$managed" ] && break
done
[ -n "$managed" ] || echo "with-x11.sh: the window manager took no window on $display; going on without one" >&2
"$@"
