#!/usr/bin/env bash
# Builds and runs every test: the native suite, the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, the viewer's tests under
# ThreadSanitizer, and the Win32 viewer end to end under wine when its script
# is present.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

tools/install-deps.sh build corpus python

# Warnings are errors here, though not in a user's own build.
echo "== native build (Release) and tests" >&2
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVUDU_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== sanitizer build and tests" >&2
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVUDU_SANITIZE=ON -DVUDU_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== thread sanitizer: walks and decoding on several threads at once" >&2
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DVUDU_THREAD_SANITIZE=ON -DVUDU_WERROR=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target walk_tests viewer_tests engine_tests
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/walk_tests
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/viewer_tests
# The detail shares the plans it works out per row between threads.
TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/engine_tests --gtest_filter='DetailThreads.*'

for extra in tools/ci/e2e-win32.sh tools/ci/fuzz-brief.sh tools/ci/packaging.sh; do
  if [ -x "$extra" ]; then
    echo "== $extra" >&2
    "$extra"
  fi
done
echo "all tests passed" >&2
