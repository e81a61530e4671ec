#!/usr/bin/env bash
# Cross-builds the Windows viewer (x86-64 and i686) with mingw-w64 and runs its end-to-end test under
# wine on an Xvfb display. Installs what it needs with apt-get when a tool is missing (run as root).
#
# Usage: tools/ci/e2e-win32.sh [SCREENSHOT_DIR]
# Build directories: build-win and build-win32 in the source tree (override with BUILD_WIN and
# BUILD_WIN32).
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD_WIN=${BUILD_WIN:-$SRC/build-win}
BUILD_WIN32=${BUILD_WIN32:-$SRC/build-win32}
JOBS=${JOBS:-2}

needed=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || needed+=(g++-mingw-w64-x86-64)
command -v i686-w64-mingw32-g++-posix >/dev/null || needed+=(g++-mingw-w64-i686)
command -v wine >/dev/null || needed+=(wine64)
command -v Xvfb >/dev/null || needed+=(xvfb)
command -v xdotool >/dev/null || needed+=(xdotool)
command -v xclip >/dev/null || needed+=(xclip)
[ -x /usr/bin/convert ] && [ -x /usr/bin/import ] || needed+=(imagemagick)
command -v cmake >/dev/null || needed+=(cmake)
if [ ${#needed[@]} -gt 0 ]; then
    echo "== installing ${needed[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${needed[@]}" fonts-wine >/dev/null
fi

echo "== cross-building (x86-64) in $BUILD_WIN"
cmake -S "$SRC" -B "$BUILD_WIN" -DCMAKE_TOOLCHAIN_FILE="$SRC/cmake/mingw-w64-x86_64.cmake" -DVUDU_WERROR=ON >/dev/null
cmake --build "$BUILD_WIN" -j"$JOBS" --target VuDudivizedu

echo "== cross-building (i686) in $BUILD_WIN32"
cmake -S "$SRC" -B "$BUILD_WIN32" -DCMAKE_TOOLCHAIN_FILE="$SRC/cmake/mingw-w64-i686.cmake" -DVUDU_WERROR=ON >/dev/null
cmake --build "$BUILD_WIN32" -j"$JOBS" --target VuDudivizedu

# Both programs must stand alone: no DLL beyond those of the system.
for exe in "$BUILD_WIN/viewer/ui/VuDudivizedu.exe" "$BUILD_WIN32/viewer/ui/VuDudivizedu.exe"; do
    if x86_64-w64-mingw32-objdump -p "$exe" | grep -iE "DLL Name: (libgcc|libstdc|libwinpthread)"; then
        echo "$exe depends on a mingw runtime DLL"
        exit 1
    fi
done

echo "== end-to-end test"
PATH="/usr/bin:$PATH" bash "$SRC/tests/e2e/run_e2e.sh" "$BUILD_WIN/viewer/ui/VuDudivizedu.exe" "$SRC" "${1:-}"
