#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds a small C program against it, found once
# through find_package(vudu) and once through pkg-config; each program must decode.
# usage: install_test.sh BUILD_DIR C_COMPILER
set -euo pipefail
build=$1
cc=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null

# Only the one header is public, and the shared library exports its two entry points alone.
headers=$(cd "$prefix/include" && find . -type f -o -type l | sort)
[ "$headers" = "./vudu/Disasm.h" ] || { echo "installed headers: $headers" >&2; exit 1; }
libdir=$(dirname "$(find "$prefix" -name 'libvudu.so' | head -n1)")
exported=$(nm -D --defined-only "$libdir/libvudu.so" | awk '{print $3}' | sort -u)
expected=$(printf '%s\n' Disasm DisasmDetail DisasmModern DisasmModernDetail VuduCategoryName VuduIsaSetName \
    VuduMnemonicText VuduRegisterName)
[ "$exported" = "$expected" ] || { echo "libvudu.so exports: $exported" >&2; exit 1; }

cmake -S "$here" -B "$work/cmake" -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/consumer_static"
"$work/cmake/consumer_shared"

export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046  # the flags are meant to split into words
"$cc" "$here/consumer.c" -o "$work/consumer_pc" $(pkg-config --cflags --libs vudu) -Wl,-rpath,"$libdir"
"$work/consumer_pc"
echo "install: find_package and pkg-config consumers decode (vudu $(pkg-config --modversion vudu))"
