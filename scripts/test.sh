#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs all tests (editor windows under Xvfb).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build"
xvfb-run -a ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
