#!/usr/bin/env bash
# Test of the layer libraries: a source compiled with the include folders of
# a layer's library finds the headers of its own layer, and does not find a
# header of the layer above it.
# Usage: layer_includes_build_test.sh <c++ compiler> <layer>:<folder>|<folder>...   (layers bottom up)
set -euo pipefail
cxx="$1"
shift
fail() { echo "FAILED: $*"; exit 1; }

compiles() {  # "folder|folder...", header
  local flags=() dir
  IFS='|' read -ra dirs <<< "$1"
  for dir in "${dirs[@]}"; do flags+=(-I "$dir"); done
  printf '#include "%s"\n' "$2" | "$cxx" -std=c++20 -fsyntax-only "${flags[@]}" -x c++ - > /dev/null 2>&1
}

# The first header of a layer in one of the folders that show it.
header_of() {  # layer, "folder|folder..."
  local dir
  IFS='|' read -ra dirs <<< "$2"
  for dir in "${dirs[@]}"; do
    if [[ -d "$dir/$1" ]]; then
      (cd "$dir/$1" && find -L . -name '*.h' ! -path '*/qt/*' | sort | head -1 | sed "s|^\./|$1/|")
      return
    fi
  done
}

args=("$@")
(( ${#args[@]} >= 2 )) || fail "needs two layers at least"
top="${args[$((${#args[@]} - 1))]}"
for ((k = 0; k < ${#args[@]}; ++k)); do
  layer="${args[$k]%%:*}"
  dirs="${args[$k]#*:}"
  own="$(header_of "$layer" "$dirs")"
  [[ -n "$own" ]] || fail "the include folders of $layer do not show its own headers"
  compiles "$dirs" "$own" || fail "$layer does not build with its own header $own"
  (( k + 1 < ${#args[@]} )) || continue
  up="${args[$((k + 1))]%%:*}"
  upheader="$(header_of "$up" "${top#*:}")"
  [[ -n "$upheader" ]] || fail "no header of $up"
  if compiles "$dirs" "$upheader"; then fail "$layer builds with $upheader of the higher layer $up"; fi
done
echo "layer include test passed"
