#!/usr/bin/env bash
# Installs what the benchmark needs, builds it Release and runs it: Disasm against Zydis, Capstone,
# diStorm3, LLVM MC and GNU libopcodes over the code of wine64's PE32+ DLLs and Debian's 32-bit C
# and C++ libraries.
# usage: tools/bench.sh [vudu_bench arguments...]
#   By default 9 repetitions of each benchmark run in random interleaving, so that a disturbance
#   of the shared machine falls on every decoder alike; the comparison uses the medians.
#   e.g. tools/bench.sh --benchmark_repetitions=3
#        tools/bench.sh --all-dlls                  (every DLL of wine64, about 50 MB of code)
#        tools/bench.sh --benchmark_filter='engine|Zydis'   (some decoders only)
# environment: BENCH_BUILD_DIR (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD_DIR:-build-bench}

tools/install-deps.sh build bench
# The corpus: real 64-bit and 32-bit code from Debian's packages.
missing=()
for p in wine64 lib32stdc++6 libc6-i386; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "bench: missing corpus packages: ${missing[*]} (install them with apt-get)" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target vudu_bench vudu_analysis_bench vudu_diff
echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores" >&2
exec "$build/bench/vudu_bench" --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true "$@"
