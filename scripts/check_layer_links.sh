#!/usr/bin/env bash
# Checks that no layer library calls into a higher layer: every symbol a
# layer's library leaves undefined is defined in its own library, in a lower
# one or outside the program (the C++ library, MPI, Qt), never only in a
# library of a higher layer.
# Usage: check_layer_links.sh <folder of the libraries> <layer>...   (bottom up)
# Exit status 1 and one line per call into a higher layer when the rule is broken.
set -euo pipefail
dir="$1"
shift
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

layers=("$@")
for layer in "${layers[@]}"; do
  lib="$dir/libkelvora_$layer.a"
  [[ -f "$lib" ]] || { echo "missing library: $lib"; exit 2; }
  # Strong definitions only: inline functions and templates (weak) may live anywhere.
  nm -g --defined-only "$lib" 2>/dev/null | awk 'NF == 3 && $2 ~ /^[TDBRGS]$/ { print $3 }' | sort -u > "$tmp/$layer.def"
  nm -u "$lib" 2>/dev/null | awk 'NF == 2 && $1 == "U" { print $2 }' | sort -u > "$tmp/$layer.und"
done

bad=0
for ((k = 0; k < ${#layers[@]}; ++k)); do
  low="${layers[$k]}"
  : > "$tmp/below"
  for ((j = 0; j <= k; ++j)); do cat "$tmp/${layers[$j]}.def" >> "$tmp/below"; done
  sort -u -o "$tmp/below" "$tmp/below"
  for ((j = k + 1; j < ${#layers[@]}; ++j)); do
    high="${layers[$j]}"
    comm -12 "$tmp/$low.und" "$tmp/$high.def" | comm -23 - "$tmp/below" | while IFS= read -r sym; do
      echo "$low calls $(c++filt "$sym") of the higher layer $high"
    done > "$tmp/hits"
    if [[ -s "$tmp/hits" ]]; then
      cat "$tmp/hits"
      bad=1
    fi
  done
done
exit $bad
