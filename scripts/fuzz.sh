#!/usr/bin/env bash
# Builds the libFuzzer targets of the readers with clang and runs each one
# for the given number of seconds (default 60) from its seed corpus. Inputs
# found are kept under build-fuzz/found/<target>; a crash input stops the
# run with its file named. Seconds 0 only replays the seed corpus.
# Nothing is done, successfully, when clang is not installed.
# FUZZ_BUILD_DIR names a build already configured with KELVORA_FUZZ (CI's
# sanitizer build, whose tests and targets share one instrumented engine);
# without it the targets get a build of their own in build-fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${FUZZ_BUILD_JOBS:-2}
cxx=$(command -v clang++ || command -v clang++-14 || true)
if [ -z "$cxx" ]; then
  echo "fuzz: clang++ not found, fuzz targets skipped"
  exit 0
fi
build=${FUZZ_BUILD_DIR:-build-fuzz}
if [ -z "${FUZZ_BUILD_DIR:-}" ]; then
  CC=${cxx/clang++/clang} CXX=$cxx cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVORA_FUZZ=ON \
    -DKELVORA_BUILD_GUI=OFF -DKELVORA_BUILD_BENCH=OFF -DBUILD_TESTING=OFF >/dev/null
elif ! grep -q '^KELVORA_FUZZ:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
  echo "fuzz: $build is not a build configured with KELVORA_FUZZ=ON"; exit 1
fi
cmake --build "$build" -j "$jobs" --target fuzz_targets
corpus=$PWD/tests/fuzz/corpus
export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for exe in "$build"/tests/fuzz/*_fuzz; do
  name=$(basename "$exe" _fuzz)
  seeds=$corpus/$name
  dict=()
  [ -f "tests/fuzz/dict/$name.dict" ] && dict=(-dict="$PWD/tests/fuzz/dict/$name.dict")
  found=$PWD/build-fuzz/found/$name
  mkdir -p "$found" build-fuzz/crashes
  # Regression inputs and seeds are replayed first, one by one.
  "$exe" -close_fd_mask=1 -rss_limit_mb=2048 -timeout=10 "$seeds"/* >"build-fuzz/$name.replay.log" 2>&1 || {
    echo "fuzz: $name fails on its seed corpus (build-fuzz/$name.replay.log)"; exit 1; }
  if [ "$seconds" -gt 0 ]; then
    # An input taking more than a few seconds is a hang; the inputs are kept small.
    if ! "$exe" "$found" "$seeds" "${dict[@]}" -max_total_time="$seconds" -max_len=16384 -timeout=5 \
         -close_fd_mask=1 -rss_limit_mb=2048 -artifact_prefix="$PWD/build-fuzz/crashes/$name-" \
         -print_final_stats=1 >"build-fuzz/$name.log" 2>&1; then
      echo "fuzz: $name found a fault (build-fuzz/$name.log, build-fuzz/crashes/)"
      tail -n 40 "build-fuzz/$name.log"
      exit 1
    fi
    echo "fuzz: $name $(grep -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/$name.log" | grep -o '[0-9]*$') runs in ${seconds}s"
  else
    echo "fuzz: $name seed corpus replayed"
  fi
done
