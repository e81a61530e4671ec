#!/usr/bin/env bash
# CI: each libFuzzer target for about a minute; any finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/../.."
VUDU_WERROR=ON exec tools/fuzz.sh "${FUZZ_BRIEF_SECONDS:-60}"
