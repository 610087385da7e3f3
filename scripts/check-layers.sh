#!/usr/bin/env bash
# Fails when a file includes a header it may not: a layer above its own, or a folder of ui beside it. Each folder,
# lowest first, and what it may include besides its own folder (a subfolder with an entry of its own follows that
# entry, not its parent's):
#   src/proc                     plain C++, no Qt; the stand-ins link it too
#   src/platform                 proc
#   src/core                     proc platform
#   src/updates                  proc platform core
#   src/model                    proc platform core updates            (Qt Core only: its library links no Gui)
#   src/ui/kit                   proc platform core updates            (knows no model)
#   src/ui/table                 ... kit
#   src/ui/shared                ... model kit table
#   src/ui/pages                 ... model kit table shared and the page contract; a page never includes another
#                                    page (a *Page header is included only by its own source) nor performance/
#   src/ui/pages/performance     ... model kit shared and the page contract
#   src/ui/tray                  ... model kit table shared            (never pages or shell)
#   src/ui/settings              ... model kit table shared
#   src/ui/shell                 ... model kit table shared pages pages/performance tray settings
#   src/ui/declarative           ... model kit shared and the page contract
#   src/ui/declarative/<page>    ... the same and declarative/         (never the table, a table page or another
#                                                                       declarative page)
#   src/ui/devtools              every folder of ui
#   src/app                      every layer
#   tools/                       proc and the stand-ins' own samplers/, service-manager commands (launchctl/) and
#                                process commands (procctl/)
#   tools/icon                   the build-time icon tool: every layer but app
# The page contract is every header of ui/pages but the pages (*Page.h) and the table pages' base (TablePage*),
# which only the table pages include. An include names its folder from src/ ("ui/kit/DS.h"); one without a folder
# is refused unless the header is the folder's own and no other folder has a header of that name (the compiler
# would find another folder's header by its bare name too, and a reader can't tell which one is meant). A source's
# own header (Foo.cpp and Foo.h) is always allowed, in its own folder only.
# Usage: check-layers.sh [checkout]   (the one this script is in by default)
set -euo pipefail
top=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/..}" && pwd)
cd "$top"

below_ui="proc platform core updates model"
ui_all="ui/kit ui/table ui/shared ui/pages ui/pages/performance ui/tray ui/settings ui/shell ui/declarative"
ui_all+=" ui/declarative/processes ui/declarative/history ui/declarative/startup ui/devtools"
rules="
src/proc=proc
src/platform=proc platform
src/core=proc platform core
src/updates=proc platform core updates
src/model=$below_ui
src/ui/kit=proc platform core updates ui/kit
src/ui/table=proc platform core updates ui/kit ui/table
src/ui/shared=$below_ui ui/kit ui/table ui/shared
src/ui/pages=$below_ui ui/kit ui/table ui/shared ui/pages:contract ui/pages/TablePageBase.h
src/ui/pages/performance=$below_ui ui/kit ui/shared ui/pages:contract ui/pages/performance
src/ui/tray=$below_ui ui/kit ui/table ui/shared ui/tray
src/ui/settings=$below_ui ui/kit ui/table ui/shared ui/settings
src/ui/shell=$below_ui ui/kit ui/table ui/shared ui/pages ui/pages/performance ui/tray ui/settings ui/shell
src/ui/declarative=$below_ui ui/kit ui/shared ui/pages:contract ui/declarative
src/ui/declarative/processes=$below_ui ui/kit ui/shared ui/pages:contract ui/declarative ui/declarative/processes
src/ui/declarative/history=$below_ui ui/kit ui/shared ui/pages:contract ui/declarative ui/declarative/history
src/ui/declarative/startup=$below_ui ui/kit ui/shared ui/pages:contract ui/declarative ui/declarative/startup
src/ui/devtools=$below_ui $ui_all
src/app=*
tools=proc samplers launchctl procctl
tools/icon=$below_ui $ui_all
"

# Below ui nothing names a Qt Gui or Widgets header (the model's library doesn't link them; the short forms, <QWidget>,
# don't compile there at all).
if grep -rn --include='*.cpp' --include='*.h' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Qt(Gui|Widgets|Svg)/' \
  src/proc src/platform src/core src/updates src/model >&2; then
  echo "a layer below ui includes a Qt Gui or Widgets header" >&2
  exit 1
fi

# Every header there is, generated ones by their template (Foo.h.in), for the includes without a folder.
headers=$(find src tools -type f \( -name '*.h' -o -name '*.h.in' \) 2>/dev/null | sed 's/\.in$//' || true)

grep -rn --include='*.cpp' --include='*.h' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' src tools |
  awk -v rules="$(tr -s ' \t' ' ' <<<"$rules")" -v headers="$headers" '
    BEGIN {
      n = split(rules, lines, "\n")
      for (i = 1; i <= n; i++) {
        eq = index(lines[i], "=")
        if (eq) allowed[substr(lines[i], 1, eq - 1)] = " " substr(lines[i], eq + 1) " "
      }
      n = split(headers, paths, "\n")
      for (i = 1; i <= n; i++) {
        if (paths[i] == "") continue
        exists[paths[i]] = 1
        name = paths[i]; sub(/^.*\//, "", name)
        named[name]++
      }
      status = 0
    }
    function dirname(path) { return path ~ /\// ? substr(path, 1, match(path, /\/[^\/]*$/) - 1) : "" }
    function stem(path) { sub(/^.*\//, "", path); sub(/\.[^.]*$/, "", path); return path }
    # A folder as includes name it: from src/ or tools/.
    function included(dir) { sub(/^(src|tools)\//, "", dir); return dir }
    # The entry a folder falls under: itself or its deepest parent with an entry.
    function entry(dir) {
      while (dir != "" && !(dir in allowed)) dir = dirname(dir)
      return dir
    }
    function refuse(why) {
      printf "%s:%s: includes %s, %s\n", file, line, target, why > "/dev/stderr"
      status = 1
    }
    {
      file = $0; sub(/:.*/, "", file)
      rest = substr($0, length(file) + 2); line = rest; sub(/:.*/, "", line)
      target = $0; sub(/^[^"]*"/, "", target); sub(/".*$/, "", target)
      if (target ~ /\.moc$/) next
      if (target !~ /\//) {
        if (!((dirname(file) "/" target) in exists))
          refuse("which is no header of its own folder: name the folder it is in")
        else if (named[target] > 1)
          refuse("a name " named[target] " headers have: name its folder")
        next
      }
      e = entry(dirname(file))
      if (e == "" || allowed[e] == " * ") next
      folder = dirname(target); s = stem(target)
      ok = index(allowed[e], " " folder " ") || index(allowed[e], " " target " ")
      ok = ok || (s == stem(file) && folder == included(dirname(file)))
      if (!ok && index(allowed[e], " " folder ":contract ")) ok = s !~ /Page$/ && s !~ /^TablePage/
      if (!ok) refuse("which " e " may not include (allowed:" allowed[e] ")")
    }
    END {
      if (status == 0) print "layers: every include runs downwards"
      exit status
    }'
