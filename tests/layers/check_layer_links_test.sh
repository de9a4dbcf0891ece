#!/usr/bin/env bash
# Test of the link check: it passes libraries that call only downward and
# fails, naming the call, on a lower library that calls a higher one.
# Usage: check_layer_links_test.sh <check script> <c++ compiler>
set -euo pipefail
check="$1"
cxx="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

lib() {  # layer, source text
  printf '%s\n' "$2" > "$tmp/$1.cpp"
  "$cxx" -c -o "$tmp/$1.o" "$tmp/$1.cpp"
  rm -f "$tmp/libkelvora_$1.a"
  ar rcs "$tmp/libkelvora_$1.a" "$tmp/$1.o"
}

# core is called by network, which also uses an inline function of its own
# header and the C++ library.
lib core 'int core_value() { return 1; }'
lib network '#include <string>
int core_value();
inline int twice(int v) { return 2 * v; }
int network_value() { return twice(core_value()) + static_cast<int>(std::to_string(3).size()); }'
out="$("$check" "$tmp" core network)" || fail "downward calls were refused: $out"

# core calls network.
lib core 'int network_value();
int core_value() { return network_value(); }'
if out="$("$check" "$tmp" core network)"; then fail "a call into a higher layer passed"; fi
[[ "$out" == "core calls network_value() of the higher layer network" ]] || fail "unexpected report: $out"
echo "link check test passed"
