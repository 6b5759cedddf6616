#!/usr/bin/env bash
# Builds the plug-ins and the hosted tests with ThreadSanitizer, in a build directory of their
# own, and runs every hosted test under Xvfb (TSAN_TESTS, a CTest regex, picks some), among
# them each bundle with its editor open while audio runs and automation arrives from two
# threads. Any report fails the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# Each test runs in a process of its own, so every report names the bundle it came from.
export TSAN_OPTIONS="suppressions=$root/tests/host/tsan.supp second_deadlock_stack=1 exitcode=66"
exec "$root/scripts/sanitized-tests.sh" thread "${TSAN_BUILD_DIR:-$root/build-tsan}" "${TSAN_TESTS:-}"
