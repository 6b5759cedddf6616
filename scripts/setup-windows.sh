#!/usr/bin/env bash
# Installs the MinGW-w64 cross toolchain and Wine, and builds the static libpng and libjpeg
# that the Windows build of JUCE links (Debian has no MinGW packages of them) from Debian's
# own source packages into a prefix. Safe to run again: a finished prefix is kept.
#
#   ORVO_MINGW_PREFIX   where the libraries go (default: <build dir>/mingw-prefix)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${WINDOWS_BUILD_DIR:-$root/build-windows}"
prefix="${ORVO_MINGW_PREFIX:-$build/mingw-prefix}"
jobs="${ORVO_JOBS:-4}"

packages=(
    cmake ninja-build ccache dpkg-dev
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    mingw-w64-x86-64-dev mingw-w64-tools libz-mingw-w64-dev
    wine wine64 wine64-tools icoutils
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

stamp="$prefix/.orvo-deps-2"
if [ -f "$stamp" ]; then
    exit 0
fi

# `apt-get source` needs a deb-src entry for Debian's archive.
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "$codename" "$codename" | $sudo tee /etc/apt/sources.list.d/orvo-debian-src.sources >/dev/null
    $sudo apt-get update
fi

toolchain="$root/cmake/mingw-w64-x86_64.cmake"
src="$build/mingw-src"
rm -rf "$src"
mkdir -p "$src" "$prefix"

# Static libraries only, built with the same toolchain as the plug-ins.
build_lib() {
    local package="$1"; shift
    (cd "$src" && apt-get source --download-only "$package" >/dev/null &&
        dpkg-source -x "$(ls ./"$package"_*.dsc | head -n 1)" "$package" >/dev/null)
    cmake -S "$src/$package" -B "$src/$package-build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DORVO_MINGW_PREFIX="$prefix" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_POSITION_INDEPENDENT_CODE=ON -Wno-dev "$@" >/dev/null
    cmake --build "$src/$package-build" -j "$jobs" >/dev/null
    cmake --install "$src/$package-build" >/dev/null
}

build_lib libpng1.6 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON
build_lib libjpeg-turbo -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DREQUIRE_SIMD=OFF -DWITH_SIMD=OFF

# JUCE's image code includes jpegint.h next to jpeglib.h.
cp "$src/libjpeg-turbo/jpegint.h" "$prefix/include/"

rm -rf "$src"
touch "$stamp"
echo "static libpng and libjpeg for MinGW in $prefix"
