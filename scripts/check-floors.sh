#!/usr/bin/env bash
# Checks the floors of docs/ARCHITECTURE.md ("Floors"):
#   platform < core < model < servers < content, sync, playqueues, search,
#   cameraupload < playback < remote < ui < app
# It fails on
#   - an include from a lower floor to a higher one that is on neither list
#     below (and on an entry of the second list that is no longer needed);
#   - a system name ("JX", "Zelk", "zelk") anywhere in platform/;
#   - an include of a system folder from platform/;
#   - an include circle of more than a dozen files (scripts/include-circles.py:
#     a header and its source are one file);
#   - an include of a screen (ui/ beyond the ui/kit/ foundations) from app/
#     outside the composition root (app/JXScreens.cpp) and the start-up
#     registration (app/ZelkMobileStartup.cpp): the shell makes screens
#     through the screen table, and screens reach the shell only through the
#     interfaces in ui/kit/.
# Usage: scripts/check-floors.sh [ROOT]   (ROOT: the source tree, default ".")
set -euo pipefail
cd "${1:-.}"

# Protocol headers any floor may include: model objects hold their server
# through this protocol, and read its connection dictionaries.
allowed_headers=(
  servers/JXCServer.h
  servers/ZelkConnection.h
)

# Includes that still run upward until their road is moved (file include).
# The list only shrinks.
not_yet_moved=(
)

declare -A floor=(
  [platform]=0 [core]=1 [model]=2 [servers]=3 [content]=4 [sync]=4 [playqueues]=4 [search]=4
  [cameraupload]=4
  [playback]=5 [remote]=6 [ui]=7 [app]=8
)

failures=0
fail() {
  echo "check-floors: $*" >&2
  failures=$((failures + 1))
}

declare -A allowed=()
for h in "${allowed_headers[@]}"; do allowed[$h]=1; done
declare -A pending=()
for e in "${not_yet_moved[@]}"; do pending[$e]=1; done
declare -A seen=()

# One grep for the whole tree (a process per file is slow on a busy machine).
folders=()
for folder in "${!floor[@]}"; do [ -d "$folder" ] && folders+=("$folder"); done
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  include=${rest#*\"}
  include=${include%%\"*}
  folder=${file%%/*}
  top=${include%%/*}
  [ "$top" = "$include" ] && continue
  if [ "$folder" = platform ]; then
    # Any folder of the tree, also one without a floor.
    [ -d "$top" ] && [ "$top" != platform ] && fail "$file:$line: platform/ includes \"$include\""
    continue
  fi
  if [ "$folder" = app ] && [ "$top" = ui ] && [ "${include#ui/kit/}" = "$include" ]; then
    case "$file" in
      app/JXScreens.cpp | app/ZelkMobileStartup.cpp) ;;
      *) fail "$file:$line: \"$include\" is a screen: the shell makes screens through the screen table (app/JXScreens.cpp)" ;;
    esac
    continue
  fi
  [ -n "${floor[$top]+x}" ] || continue
  [ "${floor[$top]}" -gt "${floor[$folder]}" ] || continue
  [ -n "${allowed[$include]+x}" ] && continue
  if [ -n "${pending["$file $include"]+x}" ]; then
    seen["$file $include"]=1
    continue
  fi
  fail "$file:$line: \"$include\" is on a higher floor than $folder/"
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' --include='*.h' --include='*.cpp' "${folders[@]}" | sort)

for e in "${not_yet_moved[@]}"; do
  [ -n "${seen[$e]+x}" ] || fail "\"$e\" is no longer needed: strike it from not_yet_moved"
done

while IFS= read -r hit; do
  fail "$hit: a system name in platform/"
done < <(grep -rnE 'JX|Zelk|zelk' platform/ --include='*.h' --include='*.cpp' || true)

python3 scripts/include-circles.py --most 12 "${folders[@]}" || fail "an include circle is too large (above)"

if [ "$failures" -gt 0 ]; then
  echo "check-floors: $failures failure(s)" >&2
  exit 1
fi
echo "check-floors: ok"
