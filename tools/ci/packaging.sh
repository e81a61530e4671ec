#!/usr/bin/env bash
# The packages users install, built as users build them and checked by running what they installed:
# - the Debian package (cpack -G DEB): lintian finds no error in it; installed in a throwaway root, its
#   vudu runs, man finds its page, the bash completion completes, and C programs build and run
#   against it through pkg-config and through CMake;
# - the Python package: `pip install` of the checkout in a fresh venv, and the wheel of
#   `python3 -m build` in another, each running the module's tests from outside the source tree
#   against the packaged vudu; a pyenv Python too, when this machine has one.
# Everything is offline: Debian's packages bring the build tools and the build requirements.
# usage: tools/ci/packaging.sh        environment: VUDU_PACKAGE_BUILD_DIR (default build-package)
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$(pwd)
build=$src/${VUDU_PACKAGE_BUILD_DIR:-build-package}
jobs=$(nproc 2>/dev/null || echo 2)
# Debian's own Python, the one its python3-* packages are for: python3 on PATH may be another (pyenv).
py=/usr/bin/python3

tools/install-deps.sh build corpus python package
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== packaging: the Debian package (at ${SECONDS} s)" >&2
# Installed under /usr, so that GNUInstallDirs picks the multiarch library directory. Only what the
# package holds is built: CPack builds nothing itself here.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DVUDU_TESTS=OFF -DVUDU_WERROR=ON \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON -DPython3_EXECUTABLE=$py >/dev/null
cmake --build "$build" -j"$jobs" --target vudu vudu_engine vudu_engine_shared vudu_manpage
rm -f "$build"/vudu_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(echo "$build"/vudu_*.deb)
lintian --fail-on error "$deb" 2> >(grep -v 'running with root privileges' >&2)

# The throwaway root is an empty directory with a dpkg database of its own: dpkg unpacks the package
# into it as it would into /, with its own checks of the archive, and nothing of this machine changes.
# A chroot with a whole Debian in it would take minutes to make; the package's Depends are checked
# against this machine's Debian instead (apt only simulates), and the unpacked programs run on its
# libraries. The ldconfig trigger, the one thing configuring would do, lintian checks.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --unpack "$deb" >/dev/null
apt-get install --simulate --no-install-recommends "$deb" 2>&1 | grep -q -e '^Inst vudu ' -e 'vudu is already' ||
  { echo "packaging: the package's dependencies cannot be met" >&2; exit 1; }

vudu=$root/usr/bin/vudu
libdir=$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
version=$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$("$vudu" --version)" = "vudu $version" ] || { echo "packaging: vudu --version says $("$vudu" --version)" >&2; exit 1; }
page=$(MANPATH=$root/usr/share/man man -w vudu)
[ "$page" = "$root/usr/share/man/man1/vudu.1.gz" ] || { echo "packaging: man -w vudu found '$page'" >&2; exit 1; }
# The page renders without a complaint from the formatter, and has a section for each command.
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "packaging: man vudu: $warnings" >&2; exit 1; }
for command in $("$vudu" --help | awk '/^commands:/ { on = 1; next } on && /^ *$/ { exit } on { print $1 }'); do
  zgrep -q "^\.SS \"vudu $command\"" "$page" || { echo "packaging: vudu.1 has no section for $command" >&2; exit 1; }
done

# The completion, as bash-completion loads it, asked what a user's Tab would ask.
PATH=$root/usr/bin:$PATH bash -c '
  source /usr/share/bash-completion/bash_completion
  source "$1"
  complete_words() {
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}; COMPREPLY=()
    _vudu
    echo "${COMPREPLY[*]}"
  }
  check() { [ "$1" = "$2" ] || { echo "packaging: bash completion of \"$3\" gave \"$1\", not \"$2\"" >&2; exit 1; }; }
  check "$(complete_words vudu w)" "walk" "vudu w"
  check "$(complete_words vudu walk --is)" "--isa" "vudu walk --is"
  check "$(complete_words vudu walk --isa "")" "modern classic" "vudu walk --isa "
  check "$(complete_words vudu decode --mode "")" "32 64" "vudu decode --mode "
' bash "$root/usr/share/bash-completion/completions/vudu"

# C programs that find the library as users' builds do. The .pc and CMake files locate the library
# relative to themselves, so they work where the root was unpacked.
PKG_CONFIG_PATH='' PKG_CONFIG_LIBDIR=$libdir/pkgconfig pkg-config --exists --print-errors "vudu = $version"
# shellcheck disable=SC2046  # the flags are meant to split into words
cc tests/install/consumer.c -o "$work/consumer_pc" \
  $(PKG_CONFIG_PATH='' PKG_CONFIG_LIBDIR=$libdir/pkgconfig pkg-config --cflags --libs vudu)
LD_LIBRARY_PATH=$libdir "$work/consumer_pc" >/dev/null
cmake -S tests/install -B "$work/consumer" -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/consumer_static" >/dev/null
"$work/consumer/consumer_shared" >/dev/null
echo "packaging: $(basename "$deb"): lintian finds no error; vudu, man, bash completion, pkg-config and CMake consumers work" >&2

# The module's tests, run from a directory outside the checkout on the given Python, against the
# packaged vudu.
module_tests() {
  local python=$1
  shift
  (cd "$work" && "$python" -c 'import sys, vudu; assert vudu.__file__.startswith(sys.prefix), vudu.__file__')
  (cd "$work" && VUDU_SOURCE_DIR=$src VUDU_CLI=$vudu "$python" -m pytest -q -p no:cacheprovider "$@" "$src/python/tests")
}
export PIP_ROOT_USER_ACTION=ignore PIP_DISABLE_PIP_VERSION_CHECK=1
# The module builds in the package's CMake tree, so that the engine compiles once here.
export VUDU_CMAKE_BUILD_DIR=$build

echo "== packaging: pip install of the checkout in a fresh venv (at ${SECONDS} s)" >&2
# With Debian's packages in sight: pytest, and Dask for the corpus extra.
$py -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install --quiet --no-index --no-build-isolation "${src}[corpus]"
module_tests "$work/venv/bin/python"

echo "== packaging: the wheel of python3 -m build in a fresh venv (at ${SECONDS} s)" >&2
$py -m build --no-isolation --wheel --outdir "$work/dist" . >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
wheel=$(echo "$work"/dist/vudu-*.whl)
# A venv with nothing but pip: the wheel needs nothing else, and the corpus walk says what it lacks.
$py -m venv "$work/bare"
"$work/bare/bin/python" -m pip install --quiet --no-index "$wheel"
(cd "$work" && "$work/bare/bin/python" -c 'import vudu; assert vudu.decode(b"\xc3").text.strip() == "ret"')
if (cd "$work" && "$work/bare/bin/python" -m vudu.corpus "$src/samples" --out "$work/out.jsonl" 2>"$work/stderr"); then
  echo "packaging: the corpus walk ran without Dask" >&2
  exit 1
fi
grep -q "pip install 'vudu\[corpus\]'" "$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
$py -m venv --system-site-packages "$work/venv-wheel"
"$work/venv-wheel/bin/python" -m pip install --quiet --no-index "${wheel}[corpus]"
# The wheel holds the very files the pip install above did: the two walks on clusters of their own,
# a minute between them, ran there already.
module_tests "$work/venv-wheel/bin/python" -k "not scheduler_with_two_workers and not local_cluster_and_resume"

# A Python of its own, as analysts' machines often have: pyenv's, when this machine has one. It gets
# the build requirement it lacks from Debian's wheels, and everything goes to a user base of its own,
# so that the pyenv install itself stays as it was.
# Debian 12's pybind11 builds for Pythons up to 3.11: the newest of those.
# shellcheck disable=SC2012  # the versions are plain names
pyenv_python=$(ls -d "${PYENV_ROOT:-$HOME/.pyenv}"/versions/3.{8,9,10,11}.*/bin/python3 2>/dev/null | sort -V | tail -n1 || true)
if [ -n "$pyenv_python" ] && [ -e /usr/share/python-wheels ]; then
  echo "== packaging: pip install of the checkout for $pyenv_python (at ${SECONDS} s)" >&2
  export PYTHONUSERBASE=$work/user
  "$pyenv_python" -m pip install --quiet --user --no-index --no-warn-script-location \
    --find-links /usr/share/python-wheels setuptools wheel
  "$pyenv_python" -m pip install --quiet --user --no-index --no-build-isolation "$src"
  # The module against the CLI on the bundled sample, as the module's tests compare them.
  (cd "$work" && "$pyenv_python" - "$src/samples/obfuscated_sample.exe" "$vudu" <<'EOF'
import json, site, subprocess, sys
import vudu
assert vudu.__file__.startswith(site.USER_SITE), vudu.__file__
walk = vudu.Image(sys.argv[1]).walk()
cli = [json.loads(line) for line in subprocess.run([sys.argv[2], "walk", sys.argv[1], "--json"], capture_output=True,
                                                   text=True).stdout.splitlines()]
assert [row.text for row in walk.rows] == [row["text"] for row in cli[:-1]] and walk.status == cli[-1]["status"]
print(f"packaging: vudu for {sys.executable}: {len(walk.rows)} rows as the CLI's")
EOF
  )
  unset PYTHONUSERBASE
fi
echo "packaging: all packages install and work (${SECONDS} s)" >&2
