#!/usr/bin/env bash
# sanitized-tests.sh <thread|address> <build dir> [<CTest regex>]: the plug-ins and the hosted
# tests built with the sanitizer, and the hosted tests (those the regex picks) run under Xvfb
# with the run-time options the caller exported (scripts/test-tsan.sh, scripts/test-asan.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
sanitizer="$1"
build="$2"
tests="${3:-}"
jobs="${ORVO_JOBS:-$(nproc)}"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVO_SANITIZE="$sanitizer" -DORVO_BUILD_BENCHMARK=OFF
cmake --build "$build" -j "$jobs" --target host_tests
"$root/scripts/with-display.sh" ctest --test-dir "$build" --output-on-failure -j "$jobs" ${tests:+-R "$tests"}
