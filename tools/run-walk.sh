#!/usr/bin/env bash
# Builds the vudu program and walks a PE file: the bundled sample when no
# file is given. Extra arguments go to 'vudu walk' (for example --at HEXVA).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/install-deps.sh" build
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j"$(nproc 2>/dev/null || echo 2)" --target vudu >/dev/null
exec "$root/build/cli/vudu" walk "$@"
