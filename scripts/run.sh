#!/usr/bin/env bash
# Sets up the machine, builds, and starts Kelvora on a bundled sample case.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target kelvora
exec ./build/kelvora "${@:-data/ieee14cdf.iee}"
