#!/usr/bin/env bash
# Runs the built tests (build/test, as scripts/test.sh leaves them) while the machine is kept busy by load this script
# makes itself: a busy loop on every processor and a second copy of the same tests, started again whenever it ends,
# on a display of its own. Prints the tests that failed and how long the suite took, and stops every process it
# started however it ends: a guard process cleans up after it even when it is killed outright.
#   scripts/test-under-load.sh [--build DIR] [--spinners N] [--copies N] [--parallel N] [ctest arguments]
# --spinners: busy loops (default: one per processor); --copies: copies of the tests beside the measured one
# (default 1); --parallel: tests at once in each copy (default: one per processor). The ctest arguments choose the
# tests of every copy, e.g. `-L x11` or `-R 'LibProc|X11Workspace'`. Exit status 0 when no test failed.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Every process the run starts carries this variable, so that the clean-up also finds what left the sessions the run
# made (a test's child that started a session of its own, its parent killed).
mark=CORVINT_LOAD_RUN

# The pids of what the run started and still runs: the members of its sessions, the descendants of `root` (when
# given), and the processes that carry its mark; never this shell, nor the scan, its own processes and the shells
# between it and this one. Zombies have ended already. One pass of ps and of grep, so that it stays quick on a machine that runs tens of
# thousands of processes.
runProcesses() (
  local token=$1 sessions=$2 root=${3:-}
  # The scan's own programs don't carry the mark.
  unset "$mark"
  {
    # Processes come and go meanwhile: a file that went is no failure, nor is a file without the mark.
    { ps -e -o pid=,ppid=,sid=,stat= 2>/dev/null || true; } | sed 's/^ */P /'
    { printf '%s\0' /proc/[0-9]*/environ | xargs -0 grep -lzxF -- "$mark=$token" 2>/dev/null || true; } |
      sed -n 's|^/proc/\([0-9]*\)/environ$|M \1|p'
  } | awk -v sessions="$sessions" -v root="$root" -v self="$$" -v scanner="$BASHPID" '
    function ofTheScan(p) {
      for (; p in parent; p = parent[p]) if (p == scanner) return 1
      return 0
    }
    BEGIN { n = split(sessions, list, " "); for (i = 1; i <= n; i++) inSession[list[i]] = 1 }
    $1 == "P" && $5 !~ /^Z/ { parent[$2] = $3; if ($4 in inSession) found[$2] = 1 }
    $1 == "M" { marked[$2] = 1 }
    END {
      skip[self] = 1
      for (p = scanner; p in parent && !(p in skip); p = parent[p]) skip[p] = 1
      for (p in marked) if (p in parent) found[p] = 1
      if (root != "") {
        want[root] = 1
        do {
          grown = 0
          for (p in parent) if (!(p in want) && !(p in skip) && (parent[p] in want)) { want[p] = 1; found[p] = 1; grown = 1 }
        } while (grown)
      }
      for (p in found) if (!(p in skip) && !ofTheScan(p)) print p
    }' | sort -u
)

# SIGTERM to the sessions the run made, a few seconds to stop (the X servers remove their locks), then SIGKILL to
# whatever of the run is left, until nothing is.
stopRun() {
  local token=$1 sessionsFile=$2 root=${3:-} sessions session left
  sessions=$(tr '\n' ' ' <"$sessionsFile" 2>/dev/null || true)
  for session in $sessions; do
    kill -TERM -- "-$session" 2>/dev/null || true
  done
  for _ in $(seq 1 50); do
    left=
    for session in $sessions; do
      kill -0 -- "-$session" 2>/dev/null && left=1
    done
    [ -z "$left" ] && break
    sleep 0.1
  done
  for _ in $(seq 1 50); do
    left=$(runProcesses "$token" "$sessions" "$root")
    [ -z "$left" ] && return 0
    # shellcheck disable=SC2086
    kill -KILL $left 2>/dev/null || true
    sleep 0.1
  done
}

# The guard: waits for the script to end, then stops what the script's own clean-up had no chance to.
if [ "${1:-}" = --guard ]; then
  script=$2 token=$3 work=$4
  while kill -0 "$script" 2>/dev/null; do
    sleep 1
  done
  stopRun "$token" "$work/sessions"
  rm -rf "$work"
  exit 0
fi

build="$top/build/test"
spinners=$(nproc)
copies=1
parallel=$(nproc)
while [ $# -gt 0 ]; do
  case "$1" in
  --build | --spinners | --copies | --parallel)
    [ $# -ge 2 ] || {
      echo "$1 needs a value" >&2
      exit 2
    }
    case "$1" in
    --build) build=$(cd "$2" && pwd) ;;
    --spinners) spinners=$2 ;;
    --copies) copies=$2 ;;
    --parallel) parallel=$2 ;;
    esac
    shift 2
    ;;
  *) break ;;
  esac
done
for count in "$spinners" "$copies" "$parallel"; do
  [[ $count =~ ^[0-9]+$ ]] || {
    echo "counts are whole numbers: $count" >&2
    exit 2
  }
done
[ -f "$build/CTestTestfile.cmake" ] || {
  echo "no tests in $build: build them first (scripts/test.sh)" >&2
  exit 1
}

# The copies run the same tests less the two self-tests that clear and read back a picture folder of the build itself,
# which one build holds only once.
shared='^SelfTestSite\.|^SelfTestShots\.'
measuredArguments=("$@")
copyArguments=()
excluded=
while [ $# -gt 0 ]; do
  if { [ "$1" = -E ] || [ "$1" = --exclude-regex ]; } && [ $# -ge 2 ]; then
    copyArguments+=("$1" "($2)|$shared")
    excluded=1
    shift 2
  else
    copyArguments+=("$1")
    shift
  fi
done
[ -n "$excluded" ] || copyArguments+=(-E "$shared")

token="corvint-load-$$-$(date +%s%N)"
export "$mark=$token"
work=$(mktemp -d "${TMPDIR:-/tmp}/corvint-load.XXXXXX")
: >"$work/sessions"
log="$work/measured.log"
keepLog="$build/Testing/under-load.log"

setsid "$0" --guard "$$" "$token" "$work" </dev/null >/dev/null 2>&1 &
disown

cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  stopRun "$token" "$work/sessions" "$$"
  if [ -f "$log" ]; then
    mkdir -p "$(dirname "$keepLog")"
    cp "$log" "$keepLog"
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Each job leads a session of its own, so that it and whatever it starts go together. The load's jobs are left out
# of the shell's job table: it would report each one ended by the clean-up.
startSession() {
  setsid "$@" </dev/null &
  echo "$!" >>"$work/sessions"
}
startLoad() {
  startSession "$@"
  disown
}

for _ in $(seq 1 "$spinners"); do
  startLoad bash -c 'while :; do :; done'
done

# Each copy runs from a tree of CTest's files of its own, so that its results don't overwrite the measured run's.
for copy in $(seq 1 "$copies"); do
  folder="$work/copy-$copy"
  (cd "$build" && find . -name CTestTestfile.cmake) | while IFS= read -r file; do
    mkdir -p "$folder/$(dirname "$file")"
    cp "$build/$file" "$folder/$file"
  done
  # shellcheck disable=SC2016 # expanded by the copy's own shell
  startLoad bash -c 'while :; do "$0" ctest --test-dir "$1" --parallel "$2" "${@:3}" >/dev/null 2>&1 || true; done' \
    "$top/scripts/with-x11.sh" "$folder" "$parallel" "${copyArguments[@]}"
done

echo "load: $spinners busy loops and $copies more copies of the tests; the measured run writes to $keepLog at the end"
started=$(date +%s)
startSession "$top/scripts/with-x11.sh" ctest --test-dir "$build" --output-on-failure --parallel "$parallel" \
  "${measuredArguments[@]+"${measuredArguments[@]}"}" >"$log" 2>&1
measured=$(tail -n 1 "$work/sessions")
status=0
wait "$measured" || status=$?
seconds=$(($(date +%s) - started))
load=$(cut -d' ' -f1-3 /proc/loadavg)

summary=$(grep -E '^[0-9]+% tests passed|^Total Test time' "$log" || true)
failed=$(sed -n '/^The following tests FAILED:/,$p' "$log" | sed -n 's/^[[:space:]]*[0-9]* - \(.*\)$/\1/p')
echo "${summary:-no summary from ctest (exit status $status)}"
echo "suite time under load: $((seconds / 60)) min $((seconds % 60)) s; load average at the end: $load"
if [ -n "$failed" ]; then
  echo "failed:"
  echo "  ${failed//$'\n'/$'\n  '}"
fi
[ "$status" -eq 0 ]
