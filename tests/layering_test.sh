#!/usr/bin/env bash
# Keeps the layering that src/CMakeLists.txt states: each folder of src/
# includes only itself and the folders it is allowed to. Fails naming every
# file and include that breaks the rule, and every known exception below that
# no longer occurs. Usage: layering_test.sh [SRC_DIR]
set -euo pipefail -o noglob
src="${1:-$(dirname "$0")/../src}"

# What each folder may include besides itself: folders, or single headers.
declare -A allowed=(
  [platform]=""
  [support]="platform"
  [http]="platform support"
  [astro]="platform/clock.h"
  [link]="platform support"
  [core]="link astro support platform"
  [driver]="core astro support platform http"
  [ui]="core astro support platform http"
  [ui/web]="ui core astro support platform http"
  [indi]=""
  [sim]="platform"
  [app]="*"
)

# Includes that break the rule, each "FILE INCLUDE" (paths under src/), kept
# while they are being removed. Delete an entry once its include is gone
# (the test says when).
known=()

# The folder a path under src/ belongs to: its first part, or ui/web.
folder() {
  case "$1" in
    ui/web/*) echo ui/web ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

declare -A seen=()
failures=0
while IFS= read -r hit; do
  file="${hit%%:*}"
  file="${file#"$src"/}"
  rest="${hit#*:}"
  line="${rest%%:*}"
  [[ "$rest" =~ \"([^\"]+)\" ]] || continue
  include="${BASH_REMATCH[1]}"
  from="$(folder "$file")"
  to="$(folder "$include")"
  [[ -z "$to" || "$to" == "$from" ]] && continue
  if [[ -z "${allowed[$from]+set}" ]]; then
    echo "src/$file:$line: no layering rule for folder src/$from/ (add it to $0)"
    failures=$((failures + 1))
    continue
  fi
  ok=false
  for a in ${allowed[$from]}; do
    [[ "$a" == "*" || "$a" == "$to" || "$a" == "$include" ]] && ok=true
  done
  $ok && continue
  for k in "${known[@]}"; do
    if [[ "$k" == "$file $include" ]]; then
      seen[$k]=1
      ok=true
    fi
  done
  $ok && continue
  echo "src/$file:$line: includes \"$include\": src/$from/ may include only ${allowed[$from]:-nothing} (besides itself)"
  failures=$((failures + 1))
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' --include='*.h' --include='*.cpp' --include='*.in' "$src" | sort)

for k in "${known[@]}"; do
  if [[ -z "${seen[$k]+set}" ]]; then
    echo "known exception \"$k\" no longer occurs: delete it from $0"
    failures=$((failures + 1))
  fi
done

if ((failures > 0)); then
  echo "$failures layering fault(s)"
  exit 1
fi
echo "layering kept"
