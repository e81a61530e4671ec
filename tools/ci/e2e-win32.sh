#!/usr/bin/env bash
# Cross-builds the Windows viewer (x86-64 and i686) with mingw-w64, checks both programs' headers,
# imports and resources, and runs the x86-64 one end to end under wine on an Xvfb display (the i686
# one cannot run where the kernel has no 32-bit emulation). Installs what it needs with apt-get when
# a package is missing (run as root).
#
# Usage: tools/ci/e2e-win32.sh [SCREENSHOT_DIR]
# Build directories: build-win and build-win32 in the source tree (override with BUILD_WIN and
# BUILD_WIN32).
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD_WIN=${BUILD_WIN:-$SRC/build-win}
BUILD_WIN32=${BUILD_WIN32:-$SRC/build-win32}
JOBS=${JOBS:-2}

"$SRC/tools/install-deps.sh" viewer win32

echo "== cross-building (x86-64) in $BUILD_WIN"
cmake -S "$SRC" -B "$BUILD_WIN" -DCMAKE_TOOLCHAIN_FILE="$SRC/cmake/mingw-w64-x86_64.cmake" -DVUDU_WERROR=ON >/dev/null
cmake --build "$BUILD_WIN" -j"$JOBS" --target VuDudivizedu

echo "== cross-building (i686) in $BUILD_WIN32"
cmake -S "$SRC" -B "$BUILD_WIN32" -DCMAKE_TOOLCHAIN_FILE="$SRC/cmake/mingw-w64-i686.cmake" -DVUDU_WERROR=ON >/dev/null
cmake --build "$BUILD_WIN32" -j"$JOBS" --target VuDudivizedu

echo "== the programs' headers, imports and resources"
# Debian's python3, which has the pefile module, whatever python3 comes first on the PATH.
/usr/bin/python3 "$SRC/tests/e2e/exe_check.py" "$BUILD_WIN/viewer/win32/VuDudivizedu.exe" amd64
/usr/bin/python3 "$SRC/tests/e2e/exe_check.py" "$BUILD_WIN32/viewer/win32/VuDudivizedu.exe" i386 \
    "$BUILD_WIN/viewer/win32/VuDudivizedu.exe"

echo "== end-to-end test"
PATH="/usr/bin:$PATH" bash "$SRC/tests/e2e/run_e2e.sh" "$BUILD_WIN/viewer/win32/VuDudivizedu.exe" "$SRC" "${1:-}"
