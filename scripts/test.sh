#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs all tests (editor windows under Xvfb,
# scripts/with-display.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build"
"$root/scripts/with-display.sh" ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
