#!/usr/bin/env bash
# Cross-builds the Windows x64 modules and tests them under Wine, headless: each module's
# exports, imports and version resource, then the Windows host program, which loads every
# module, reads its factory and processes audio. Tested under Wine, not on Windows itself.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${WINDOWS_BUILD_DIR:-$root/build-windows}"
export WINDOWS_BUILD_DIR="$build"

"$root/scripts/build-windows.sh"

objdump=x86_64-w64-mingw32-objdump
# Windows system libraries a module may import; anything else (the MinGW runtime DLLs,
# zlib1.dll, libpng...) means it was not linked statically.
system_dlls=(advapi32 comctl32 comdlg32 crypt32 dwmapi dxgi gdi32 imm32 kernel32 msvcrt ole32 oleaut32
             opengl32 rpcrt4 setupapi shell32 shlwapi user32 uxtheme version winhttp wininet winmm ws2_32 wsock32)
allowed=" ${system_dlls[*]} "

failed=0
fail() { echo "FAIL $1"; failed=1; }

modules=("$build"/plugins/*_artefacts/Release/VST3/*.vst3/Contents/x86_64-win/*.vst3)
[ -f "${modules[0]}" ] || { echo "no Windows modules in $build/plugins"; exit 1; }

for module in "${modules[@]}"; do
    name="$(basename "$module" .vst3)"
    dump="$($objdump -p "$module")"

    exports="$(awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && NF == 0 { on = 0 } on { print $NF }' <<<"$dump" | sort | tr '\n' ' ')"
    [ "$exports" = "ExitDll GetPluginFactory InitDll " ] || fail "$name exports: $exports"

    while read -r dll; do
        base="$(tr '[:upper:]' '[:lower:]' <<<"${dll%.*}")"
        [[ "$allowed" == *" $base "* ]] || fail "$name imports $dll"
    done < <(awk '/DLL Name:/ { print $3 }' <<<"$dump")

    [ "$(wrestool -l --type=16 "$module" | wc -l)" = 1 ] || fail "$name has no single version resource"
    strings="$(wrestool -x --raw --type=16 "$module" | tr -d '\0')"
    for pair in "CompanyName:Orvo" "FileDescription:$name" "ProductName:$name"; do
        [[ "$strings" == *"${pair%%:*}${pair#*:}"* ]] || fail "$name version resource lacks ${pair%%:*} \"${pair#*:}\""
    done
    echo "checked $name: exports, imports, version resource"
done

# A Wine prefix of our own, without a display.
export WINEPREFIX="$build/wine"
export WINEDEBUG=-all
unset DISPLAY
[ -d "$WINEPREFIX" ] || wineboot --init >/dev/null 2>&1
wine "$build/tests/windows/orvo_windows_host.exe" || failed=1
wineserver -w

exit "$failed"
