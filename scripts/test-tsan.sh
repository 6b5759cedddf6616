#!/usr/bin/env bash
# Builds the plug-ins and the hosted tests with ThreadSanitizer, in a build directory of their
# own, and runs every hosted test under Xvfb (TSAN_TESTS, a CTest regex, picks some), among
# them each bundle with its editor open while audio runs and automation arrives from two
# threads. Any report fails the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TSAN_BUILD_DIR:-$root/build-tsan}"
jobs="${ORVO_JOBS:-$(nproc)}"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVO_SANITIZE=thread -DORVO_BUILD_BENCHMARK=OFF
cmake --build "$build" -j "$jobs" --target host_tests

# Each test runs in a process of its own, so every report names the bundle it came from.
export TSAN_OPTIONS="suppressions=$root/tests/host/tsan.supp second_deadlock_stack=1 exitcode=66"
"$root/scripts/with-display.sh" ctest --test-dir "$build" --output-on-failure -j "$jobs" -R "${TSAN_TESTS:-.}"
