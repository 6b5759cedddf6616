#!/usr/bin/env bash
# Checks that every source of our own follows .clang-format (clang-format 14, Debian's);
# `--fix` rewrites them instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
command -v clang-format > /dev/null || "$root/scripts/setup.sh"
mapfile -t sources < <(find dsp framework editor plugins tests bench -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
if [ "${1:-}" = "--fix" ]; then
    clang-format -i --style=file "${sources[@]}"
else
    clang-format --dry-run --Werror --style=file "${sources[@]}"
    echo "${#sources[@]} sources follow .clang-format"
fi
