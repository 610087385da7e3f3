#!/usr/bin/env bash
# Runs scripts/check-layers.sh over small trees of its own: each bad one must be refused with its reason named, the
# good one passed.
set -euo pipefail
check=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/check-layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# A tree where every include is in order: a source's own header, the folder's own header by its bare name, a
# generated one by its template, and a page the shell may include.
base() {
  local root=$1
  mkdir -p "$root"/src/{proc,platform,core,updates,model,app,ui/pages,ui/shell,ui/tray} "$root/tools"
  printf '#pragma once\n' >"$root/src/app/Application.h"
  printf '#include "Application.h"\n' >"$root/src/app/Application.cpp"
  printf '#define CORVINT_VERSION "@V@"\n' >"$root/src/core/ProductConfig.h.in"
  printf '#include "ProductConfig.h"\n' >"$root/src/core/Product.cpp"
  printf '#pragma once\n' >"$root/src/ui/pages/ProcessesPage.h"
  printf '#include "ui/pages/ProcessesPage.h"\n' >"$root/src/ui/pages/ProcessesPage.cpp"
  printf '#pragma once\n' >"$root/src/ui/tray/Panel.h"
  printf '#include "ui/pages/ProcessesPage.h"\n#include "ui/tray/Panel.h"\n' >"$root/src/ui/shell/Window.cpp"
}

# expect <case> <text the refusal names, or empty for a pass> <file> <its contents> [<file> <contents>]...
expect() {
  local name=$1 wanted=$2
  shift 2
  local root="$work/$name"
  base "$root"
  while [ $# -gt 0 ]; do
    printf '%b' "$2" >"$root/$1"
    shift 2
  done
  local out status=0
  out=$("$check" "$root" 2>&1) || status=$?
  if [ -z "$wanted" ] && [ "$status" -ne 0 ]; then
    echo "FAIL $name: refused a tree in order: $out"
    failed=1
  elif [ -n "$wanted" ] && { [ "$status" -eq 0 ] || ! grep -qF -- "$wanted" <<<"$out"; }; then
    echo "FAIL $name: wanted a refusal naming \"$wanted\" (status $status): $out"
    failed=1
  else
    echo "ok   $name"
  fi
}

expect in-order ""
expect bare-name-from-another-folder "src/ui/shell/Window.cpp:2: includes ProcessesPage.h, which is no header of its own folder" \
  src/ui/shell/Window.cpp '#include "ui/tray/Panel.h"\n#include "ProcessesPage.h"\n'
expect bare-name-two-folders-have "src/ui/shell/Window.cpp:1: includes Panel.h, a name 2 headers have" \
  src/ui/shell/Panel.h '#pragma once\n' src/ui/shell/Window.cpp '#include "Panel.h"\n'
expect same-stem-from-another-folder "src/model/Panel.cpp:1: includes ui/tray/Panel.h, which src/model may not include" \
  src/model/Panel.cpp '#include "ui/tray/Panel.h"\n'
expect page-by-another-page "src/ui/pages/ServicesPage.cpp:1: includes ui/pages/ProcessesPage.h, which src/ui/pages may not" \
  src/ui/pages/ServicesPage.cpp '#include "ui/pages/ProcessesPage.h"\n'
exit "$failed"
