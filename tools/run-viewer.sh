#!/usr/bin/env bash
# Builds the Windows viewer with mingw-w64 and runs it under wine, opening FILE when one is given.
# The viewer runs in a wine prefix of its own, made once, that has wine's own fonts: without them
# Debian's wine draws the dialog in the machine's sans-serif and its controls come out too wide.
# usage: tools/run-viewer.sh [FILE]
# environment: VUDU_WINEPREFIX (default ${XDG_DATA_HOME:-~/.local/share}/vudu/wineprefix),
#              BUILD_WIN (the build directory, default build-win)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build=${BUILD_WIN:-$root/build-win}

usage() { sed -n '2,7s/^# \{0,1\}//p' "$0"; }
case "${1:-}" in -h | --help) usage; exit 0 ;; esac
[ $# -le 1 ] || { usage >&2; exit 2; }
if [ $# -eq 1 ] && [ ! -f "$1" ]; then
    echo "run-viewer: $1: no such file" >&2
    exit 2
fi
if [ -z "${DISPLAY:-}" ]; then
    echo "run-viewer: no X display to show the window on (DISPLAY is not set)" >&2
    exit 2
fi

"$root/tools/install-deps.sh" viewer
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target VuDudivizedu

export WINEPREFIX=${VUDU_WINEPREFIX:-${XDG_DATA_HOME:-$HOME/.local/share}/vudu/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
if [ ! -e "$WINEPREFIX/drive_c/windows/Fonts/ms_sans_serif.ttf" ]; then
    echo "run-viewer: preparing the wine prefix $WINEPREFIX (once)" >&2
    mkdir -p "$WINEPREFIX"
    log=$(mktemp)
    "$root/tools/wine-prefix.sh" >"$log" 2>&1 || { cat "$log" >&2; rm -f "$log"; exit 1; }
    rm -f "$log"
fi

args=()
[ $# -eq 1 ] && args+=("$(winepath -w "$(readlink -f "$1")")")
exec wine "$build/viewer/win32/VuDudivizedu.exe" "${args[@]}"
