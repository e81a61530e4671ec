#!/usr/bin/env bash
# Installs the Debian packages a job needs, only when some are missing.
# usage: tools/install-deps.sh GROUP...   (groups: build, corpus, python, package, viewer, win32, fuzz, bench)
set -euo pipefail

packages=()
for group in "$@"; do
  case "$group" in
    # pkgconf: the install test and finding Graphviz's library, which lays out vudu cfg's pictures
    build) packages+=(cmake g++ make libgtest-dev python3 pkgconf libgraphviz-dev) ;;
    corpus) packages+=(wine64 binutils) ;;  # real PE32+ DLLs the walker tests read, objdump to compare
    # The Windows viewer's cross-build and wine. The wine package brings the wine, wineboot and
    # wineserver commands, which wine64 alone lacks.
    viewer) packages+=(cmake make g++-mingw-w64-x86-64 wine wine64 fonts-wine) ;;
    # What the viewer's tests add: the 32-bit build, its checks, and a hidden display to drive (with
    # a small X client of theirs that drops files).
    win32) packages+=(g++-mingw-w64-i686 python3 python3-pefile xvfb xdotool xclip imagemagick gcc libc6-dev libx11-dev) ;;
    fuzz) packages+=(cmake make clang libclang-rt-14-dev) ;;
    # The Python module, its tests and the corpus walk on Dask.
    python) packages+=(cmake make g++ python3-dev pybind11-dev python3-pytest python3-dask python3-distributed python3-tqdm python3-networkx) ;;
    # The packages users install: the Debian package with its manual page, its checks (lintian, a
    # throwaway root, man, bash completion), and pip's and python3 -m build's offline builds (Debian's
    # wheels serve a Python of the user's own).
    package) packages+=(cmake make g++ gcc pkgconf python3-dev pybind11-dev python3-venv python3-setuptools python3-wheel
                        python3-wheel-whl python3-build python3-pytest help2man lintian dpkg-dev file binutils mawk
                        man-db bash-completion) ;;
    # The peers, and the libraries of the 64-bit ELF corpus (--elf64) beyond the C library. The
    # modern differential check (tools/diff/run-diff.sh) asks libopcodes and LLVM MC beside Zydis.
    bench) packages+=(libbenchmark-dev libzydis-dev libcapstone-dev libdistorm3-dev llvm-dev binutils-dev libssl3 libx265-199) ;;
    *) echo "install-deps: unknown group '$group'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]} (run as root, or install them with apt-get)" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
