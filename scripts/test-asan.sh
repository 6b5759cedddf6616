#!/usr/bin/env bash
# Builds the plug-ins and the hosted tests with AddressSanitizer and UndefinedBehaviorSanitizer
# (float-to-integer overflow included), in a build directory of their own, and runs the hosted
# tests under Xvfb (ASAN_TESTS, a CTest regex, picks a subset). Any report fails the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# The bundles are loaded into the test host, which carries the sanitizers' run-time. Leaks are
# not checked: JUCE keeps singletons until exit.
export ASAN_OPTIONS="detect_leaks=0 abort_on_error=0 halt_on_error=1 exitcode=66"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 exitcode=66"
exec "$root/scripts/sanitized-tests.sh" address "${ASAN_BUILD_DIR:-$root/build-asan}" "${ASAN_TESTS:-}"
