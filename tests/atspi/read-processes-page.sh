#!/usr/bin/env bash
# Reads the built program's Processes page over the accessibility bus (AT-SPI), as a screen reader does, on the X
# display it is given, checks what a reader hears (read_processes_page.py) and writes what it read to a file.
# Exits 77 (skipped) without a display, the accessibility bus or its Python bindings.
# Usage: read-processes-page.sh <corvint program> <file to write the reading to>
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
skip() {
  echo "skipped: $*" >&2
  exit 77
}

if [ "${1:-}" != --in-session ]; then
  [ $# -eq 2 ] || {
    echo "usage: $0 <corvint program> <output file>" >&2
    exit 2
  }
  [ -n "${DISPLAY:-}" ] || skip "no X display"
  [ -x /usr/libexec/at-spi-bus-launcher ] || skip "the accessibility bus is missing (at-spi2-core)"
  command -v dbus-run-session >/dev/null || skip "dbus-run-session is missing (dbus-daemon)"
  /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "the AT-SPI Python bindings are missing (python3-pyatspi)"
  # A session bus of its own: the desktop's session and its screen reader never see the run.
  exec dbus-run-session -- "$0" --in-session "$1" "$2"
fi

corvint=$2
out=$3
home=$(mktemp -d)
launcher=
app=
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
  [ -n "$launcher" ] && kill "$launcher" 2>/dev/null && wait "$launcher" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
# The program's settings and state go to a folder of the run's own.
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache
export XDG_RUNTIME_DIR=$home/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
launcher=$!
for _ in $(seq 1 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q true && break
  sleep 0.05
done
# What a screen reader sets as it starts: the toolkit's bridge comes up for it.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
  string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null

QT_QPA_PLATFORM=xcb QT_ACCESSIBILITY=1 "$corvint" >"$home/corvint.log" 2>&1 &
app=$!
status=0
timeout 60 /usr/bin/python3 "$here/read_processes_page.py" "$out" || status=$?
if [ "$status" -ne 0 ]; then
  echo "--- the program's output" >&2
  cat "$home/corvint.log" >&2
fi
exit "$status"
