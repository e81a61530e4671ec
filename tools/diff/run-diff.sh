#!/usr/bin/env bash
# Builds the differential check and runs it against Zydis over the benchmark's corpus.
# usage: tools/diff/run-diff.sh [vudu_diff arguments...]   e.g. --all-dlls, --examples=5, FILE...
#   --isa modern checks DisasmModern instead, against objdump's libopcodes and LLVM MC too
#   (docs/modern-differential.md); it exits 0 but on errors. --generated=K checks generated VEX,
#   EVEX and XOP encodings.
#   --detail checks the instruction detail of both sets against Zydis and Capstone
#   (docs/detail-differential.md); it exits 0 but on errors.
# Exit status 1 when a disagreement is a fault.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BENCH_BUILD_DIR:-build-bench}
tools/install-deps.sh build bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target vudu_diff
exec "$build/tools/diff/vudu_diff" "$@"
