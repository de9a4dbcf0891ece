#!/usr/bin/env bash
# Sets up the machine, builds, and starts Kelvora on a bundled sample case:
# the desktop program on the IEEE 14-bus case when a display is there, else
# the headless program on a script that opens and solves the same case.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target kelvora
if [ $# -gt 0 ]; then
  exec ./build/kelvora "$@"
elif [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/kelvora data/ieee14cdf.iee
else
  exec ./build/kelvora --headless data/ieee14.spt
fi
