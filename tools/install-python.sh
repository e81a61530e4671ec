#!/usr/bin/env bash
# Builds the vudu Python module and installs it for the system's python3 (/usr/bin/python3), with
# what it needs (Dask for vudu.corpus included). Run as root on a fresh Debian machine:
#   tools/install-python.sh
# then: /usr/bin/python3 -c "import vudu"   and   /usr/bin/python3 -m vudu.corpus --help
# For any other Python (a venv, pyenv's): pip install --no-build-isolation . (see pyproject.toml).
# environment: VUDU_PYTHON_BUILD_DIR (default build-python)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VUDU_PYTHON_BUILD_DIR:-build-python}

tools/install-deps.sh build python
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target vudu_python
# The system python's own directory for locally installed packages (/usr/local/lib/python3.X/dist-packages).
target=$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_path("platlib"))')
mkdir -p "$target"
rm -rf "$target/vudu"
cp -r "$build/python/vudu" "$target/vudu"
(cd / && /usr/bin/python3 -c 'import vudu, vudu.corpus; print("vudu installed in", vudu.__path__[0])')
