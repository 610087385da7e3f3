#!/usr/bin/env bash
# Fails when a file includes a header of a layer above its own. The layers, lowest first, and what each may include:
#   src/proc      proc/                        (plain C++, no Qt; the stand-ins link it too)
#   src/platform  proc/ platform/
#   src/core      proc/ platform/ core/
#   src/updates   proc/ platform/ core/ updates/
#   src/ui        proc/ platform/ core/ updates/ ui/
#   src/app       every layer
#   tools/        proc/ and the stand-ins' own samplers/ and service-manager commands (launchctl/)
#   tools/icon    the build-time icon tool: every layer but app
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

declare -A allowed=(
  [src/proc]="proc"
  [src/platform]="proc platform"
  [src/core]="proc platform core"
  [src/updates]="proc platform core updates"
  [src/ui]="proc platform core updates ui"
  [src/app]="proc platform core updates ui app"
  [tools]="proc samplers launchctl"
  [tools/icon]="proc platform core updates ui"
)

status=0
for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || continue
  # A subfolder with its own entry is checked by that entry only.
  excludes=()
  for other in "${!allowed[@]}"; do
    [[ "$other" == "$folder/"* ]] && excludes+=("--exclude-dir=${other#"$folder/"}")
  done
  # Includes in quotes that name a folder: "layer/Header.h".
  while IFS=: read -r file line text; do
    layer=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^/"]*\)\/.*/\1/p' <<<"$text")
    [ -n "$layer" ] || continue
    if [[ " ${allowed[$folder]} " != *" $layer "* ]]; then
      echo "$file:$line: includes $layer/, which is above $folder (allowed: ${allowed[$folder]})" >&2
      status=1
    fi
  done < <(grep -rn "${excludes[@]}" --include='*.cpp' --include='*.h' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$folder" || true)
done
[ "$status" -eq 0 ] && echo "layers: every include runs downwards"
exit "$status"
