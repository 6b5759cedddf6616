#!/usr/bin/env bash
# Builds the benchmark in Release, with the plug-ins' own flags, and prints its table: ns per
# stereo frame of every plug-in through its processor beside the references.
#
#   ./scripts/bench.sh              the full run (well under a minute)
#   ./scripts/bench.sh --brief      a few seconds; only checks that it runs (CI)
#   ./scripts/bench.sh --only Holdrin --runs 15    other options: orvo_bench --help
#   ./scripts/bench.sh --block 64 --rate 96000     another block length and base rate
#   ./scripts/bench.sh --peers summary.md          the peer kit's summary after the table
#
#   BUILD_DIR   build directory (default: build, shared with scripts/test.sh)
#   CORE=3      pin the run to one CPU (taskset); CHRT=1 also runs it SCHED_FIFO (as root),
#               as the peer kit in ../shared/bench-peers does, for figures to set beside it
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVO_BUILD_BENCHMARK=ON >/dev/null
cmake --build "$build" --target orvo_bench

run=()
if [ -n "${CORE:-}" ]; then
    run+=(taskset -c "$CORE")
    if [ "${CHRT:-0}" = 1 ]; then run=(chrt -f 60 "${run[@]}"); fi
fi
"${run[@]}" "$build/bench/orvo_bench" "$@"
