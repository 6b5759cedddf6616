#!/usr/bin/env bash
# Cross-builds every plug-in as a Windows x64 VST 3 module with MinGW-w64, and the Windows
# test host. Modules: <build>/plugins/<Name>_artefacts/Release/VST3/<Name>.vst3
#
#   WINDOWS_BUILD_DIR   build directory (default: build-windows)
#   ORVO_JOBS           parallel compile jobs (default 4: a JUCE module needs up to 1.6 GB)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${WINDOWS_BUILD_DIR:-$root/build-windows}"
export WINDOWS_BUILD_DIR="$build"
export ORVO_MINGW_PREFIX="${ORVO_MINGW_PREFIX:-$build/mingw-prefix}"
jobs="${ORVO_JOBS:-4}"
juce_dir="${JUCE_DIR:-/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5}"

# JUCE, patch and the build tools from setup.sh; the toolchain, Wine and libraries from
# setup-windows.sh.
"$root/scripts/setup.sh"
"$root/scripts/setup-windows.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DORVO_MINGW_PREFIX="$ORVO_MINGW_PREFIX" \
    -DJUCE_DIR="$juce_dir"
cmake --build "$build" -j "$jobs"
