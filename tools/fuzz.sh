#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan, UBSan) and runs each for a chosen time, one after the
# other, at low priority. Fails when a target finds a crash, a leak, a timeout or a failed check;
# the reproducer is left in build-fuzz/artifacts/.
# usage: tools/fuzz.sh [SECONDS] [TARGET...]   (default 60 s; targets disasm_fuzzer, modern_fuzzer, detail_fuzzer,
#        pe_walk_fuzzer, pe_analysis_fuzzer)
# environment: FUZZ_BUILD_DIR (default build-fuzz), FUZZ_JOBS (build jobs, default 2),
#              VUDU_WERROR (ON: warnings are errors; default OFF)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(disasm_fuzzer modern_fuzzer detail_fuzzer pe_walk_fuzzer pe_analysis_fuzzer)
build=${FUZZ_BUILD_DIR:-build-fuzz}

tools/install-deps.sh fuzz

cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DVUDU_WERROR="${VUDU_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j"${FUZZ_JOBS:-2}" --target "${targets[@]}"

mkdir -p "$build/artifacts" "$build/logs"

status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/${target%_fuzzer}"
  mkdir -p "$corpus"
  options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$build/artifacts/$target-")
  case "$target" in
    disasm_fuzzer | modern_fuzzer | detail_fuzzer) options+=(-max_len=4096 fuzz/seeds/disasm) ;;
    # Mutations of the project's valid images.
    pe_walk_fuzzer | pe_analysis_fuzzer)
      mkdir -p "$build/seeds/pe_walk"
      cp tests/fixtures/*.exe samples/*.exe "$build/seeds/pe_walk/"
      # Small real DLLs bring export tables with forwarders and import tables, when wine is here.
      find /usr/lib/x86_64-linux-gnu/wine/x86_64-windows -name '*.dll' -size -16k \
        -exec cp {} "$build/seeds/pe_walk/" \; 2>/dev/null || true
      options+=(-max_len=16384 -dict=fuzz/pe.dict "$build/seeds/pe_walk") ;;
  esac
  log="$build/logs/$target.log"
  echo "== $target for ${seconds}s (log: $log)" >&2
  if nice -n 10 "$build/$target" "$corpus" "${options[@]}" >"$log" 2>&1; then
    grep -E '^#[0-9]+[[:space:]]+DONE|^stat::(number_of_executed_units|average_exec_per_sec)' "$log" >&2 || true
  else
    status=1
    echo "!! $target found a fault:" >&2
    grep -vE '^#[0-9]+ ' "$log" | tail -40 >&2
  fi
done
exit $status
