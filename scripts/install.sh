#!/usr/bin/env bash
# Installs the dependencies, builds every plug-in in Release and installs the VST 3
# bundles into ~/.vst3, where Linux hosts look for them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVO_BUILD_TESTS=OFF -DORVO_BUILD_BENCHMARK=OFF
cmake --build "$build" --target orvo_all_plugins

mkdir -p "$HOME/.vst3"
for bundle in "$build"/plugins/*_artefacts/Release/VST3/*.vst3; do
    rm -rf "$HOME/.vst3/$(basename "$bundle")"
    cp -r "$bundle" "$HOME/.vst3/"
    echo "installed $HOME/.vst3/$(basename "$bundle")"
done
