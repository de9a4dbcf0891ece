#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test: the include check, a
# release build, a debug build under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a ThreadSanitizer build of the tests that
# run threads.
#
# With clang installed the sanitizer build is clang's, optimised lightly
# (-O1: the tests run several times faster than unoptimised, and the
# sanitizers see the same faults), and the layers that the readers' input
# reaches are instrumented for coverage too, so that the readers' fuzz
# targets link the same engine instead of a fourth build of it. Without
# clang it is gcc's, and fuzzing is skipped.
#
# CI builds keep line tables only (-g1): failures still name file and line,
# and the builds take a third less time than with full debug information.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs=$(nproc)
# The three builds take about 8 GB; say what the disk has, so that a build
# that runs out of room is recognised as such.
df -h . /tmp 2>/dev/null || true

./scripts/check_layers.sh src

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)

clang=$(command -v clang++ || command -v clang++-14 || true)
# A sanitizer build configured earlier with the other compiler starts afresh:
# CMake keeps the compiler a build directory was first configured with.
if [ -f build-asan/CMakeCache.txt ]; then
  had=gcc; grep -q '^CMAKE_CXX_COMPILER:.*clang' build-asan/CMakeCache.txt && had=clang
  want=gcc; [ -n "$clang" ] && want=clang
  [ "$had" = "$want" ] || rm -rf build-asan/CMakeCache.txt build-asan/CMakeFiles
fi
if [ -n "$clang" ]; then
  CC=${clang/clang++/clang} CXX=$clang cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
        -DKELVORA_FUZZ=ON -DKELVORA_BUILD_BENCH=OFF
else
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1" \
        -DKELVORA_SANITIZE=ON -DKELVORA_BUILD_BENCH=OFF
fi
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j "$jobs" --timeout 900)

# The threaded areas only: the run slot, dialogs and message boxes from worker
# threads, the message window, the run commands and the script runner; of the
# steady-state tests the Newton driver's, whose first analysis is made on a
# second thread.
tsan_tests=(platform_tests core_tests shell_tests script_tests)
tsan_suites="^steady_tests\\.NewtonDriver\$"
# UCX's memory hooks, loaded with MPICH, run inside thread start-up where the
# thread sanitizer cannot follow them (a crash before main); OpenBLAS would
# start its thread pool at load. Neither is what these tests are about.
export UCX_MEM_EVENTS=no OPENBLAS_NUM_THREADS=1
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
      -DKELVORA_TSAN=ON -DKELVORA_BUILD_BENCH=OFF -DKELVORA_BUILD_GUI=OFF
cmake --build build-tsan -j "$jobs" --target "${tsan_tests[@]}" steady_tests
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
   ctest --output-on-failure -j "$jobs" --timeout 900 -R "^($(IFS='|'; echo "${tsan_tests[*]}"))\\.|$tsan_suites")

# The readers' fuzz targets: the seed corpus replayed, then a few seconds of
# fuzzing each (skipped by fuzz.sh itself when clang is not installed).
FUZZ_BUILD_DIR=build-asan FUZZ_BUILD_JOBS=$jobs ./scripts/fuzz.sh 5
