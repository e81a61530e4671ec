#!/usr/bin/env bash
# The kept fixtures and the bundled sample are what the generator writes today.
set -u
src="$2"
if ! command -v python3 >/dev/null; then
    echo "python3 not installed: fixture check skipped"
    exit 0
fi
python3 "$src/tools/pe_fixture_generator.py" --check "$src" || {
    echo "regenerate with: tools/pe_fixture_generator.py ." >&2
    exit 1
}
echo "fixtures: current"
