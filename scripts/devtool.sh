#!/usr/bin/env bash
# Runs a developer entry of corvint (`corvint --dev <entry> [arguments]`) in a private home under a private X server:
#   scripts/devtool.sh [--build DIR] [--keep] shots <folder> <wait> [page,...]
#   scripts/devtool.sh [--build DIR] [--keep] site <folder> <wait> [--demo]
#   scripts/devtool.sh [--build DIR] [--keep] demo
#   scripts/devtool.sh [--build DIR] [--keep] gridfuzz <n> [--seconds S]
#   scripts/devtool.sh [--build DIR] [--keep] soak <page|menubar|none> <seconds>
#   scripts/devtool.sh [--build DIR] [--keep] motion <folder> [--declarative]
#   scripts/devtool.sh [--build DIR] [--keep] audit
#   scripts/devtool.sh [--build DIR] [--keep] selftest-run [probe]
#   scripts/devtool.sh [--build DIR] [--keep] selftest-hang [probe]
# The home, settings, data, state, cache and runtime folders all lie in one new 0700 folder, removed afterwards
# (--keep leaves it and says where); nothing reaches the desktop's session bus. DIR defaults to build/test.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build/test"
keep=
while [ $# -gt 0 ]; do
  case "$1" in
  --build)
    [ $# -ge 2 ] || { echo "--build needs a folder" >&2; exit 2; }
    build=$2
    shift 2
    ;;
  --keep)
    keep=1
    shift
    ;;
  *) break ;;
  esac
done
if [ $# -lt 1 ]; then
  sed -n '2,11s/^# \{0,1\}//p' "${BASH_SOURCE[0]}" >&2
  exit 2
fi
binary="$build/src/app/corvint"
[ -x "$binary" ] || { echo "no corvint in $build/src/app: build it first" >&2; exit 1; }

home=$(mktemp -d "${TMPDIR:-/tmp}/corvint-dev.XXXXXX")
chmod 700 "$home"
cleanup() {
  if [ -n "$keep" ]; then
    echo "kept $home" >&2
  else
    rm -rf "$home"
  fi
}
trap cleanup EXIT
for folder in home config data state cache runtime; do
  mkdir -m 700 "$home/$folder"
done

# The self-test drives the probe app (the built one unless named), known to the desktop by its entry, so that it has
# its name and bundle id and Restart can open it again.
if [ "$1" = selftest-run ] || [ "$1" = selftest-hang ]; then
  [ $# -le 2 ] || { echo "$1 takes at most the probe's path" >&2; exit 2; }
  probe=${2:-$build/tools/Pellmark}
  probe=$(cd "$(dirname "$probe")" && pwd)/$(basename "$probe")
  [ -x "$probe" ] || { echo "no probe at $probe: build the Pellmark target first" >&2; exit 1; }
  mkdir -p "$home/data/applications"
  quoted=$(printf '%s' "$probe" | sed 's/[\\"`$]/\\&/g')
  printf '[Desktop Entry]\nType=Application\nName=Pellmark\nExec="%s"\n' "$quoted" \
    >"$home/data/applications/com.brackenloft.pellmark.desktop"
  set -- "$1" "$probe"
  # No user service manager can be reached from the isolated home: the startup and services part runs against the
  # stateful stand-in, whose state lies in the isolated home too.
  export CORVINT_LAUNCHCTL_PROGRAM="${CORVINT_LAUNCHCTL_PROGRAM:-$top/tests/support/fake-launchctl}"
fi

# The tray item of a soak of the tray needs a tray to dock in: the tray host of the tray's own tests, on the same
# private display. Without one the item counts as off.
host=()
if [ "${1:-}" = soak ] && [ "${2:-}" = menubar ] && command -v trayer >/dev/null 2>&1; then
  host=(bash -c 'trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
    --transparent false >/dev/null 2>&1 & tray=$!; sleep 1; status=0; "$@" || status=$?; kill "$tray" 2>/dev/null
    wait "$tray" 2>/dev/null; exit "$status"' tray-host)
fi

status=0
env -u DBUS_SESSION_BUS_ADDRESS -u QT_QPA_PLATFORM \
  HOME="$home/home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" \
  XDG_DATA_DIRS="${XDG_DATA_DIRS:-/usr/local/share:/usr/share}" CORVINT_DEV_HOME="$home" \
  "$top/scripts/with-x11.sh" "${host[@]}" "$binary" --dev "$@" || status=$?
exit "$status"
