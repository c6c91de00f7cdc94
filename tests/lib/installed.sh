#!/usr/bin/env bash
# The library as another program takes it: installed from the build tree to a
# scratch prefix, the example built against that tree with find_package (the
# shared and the static library) and with pkg-config and a plain cc, each run.
# Usage: tests/lib/installed.sh <build dir>
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")/../.." && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
pc=$(find "$prefix" -name quorvane.pc)
libdir=$(dirname "$(dirname "$pc")")

cmake -S "$here/examples" -B "$prefix/by-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$prefix/by-cmake" >/dev/null
"$prefix/by-cmake/reduce" >"$prefix/shared.txt"
"$prefix/by-cmake/reduce_static" >"$prefix/static.txt"

export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046 # the flags are words
cc -std=c99 -pedantic -Wall -Werror -o "$prefix/by-pc" "$here/examples/reduce.c" \
  $(pkg-config --cflags --libs quorvane)
LD_LIBRARY_PATH="$libdir" "$prefix/by-pc" >"$prefix/pc.txt"

cmp "$prefix/shared.txt" "$prefix/static.txt"
cmp "$prefix/shared.txt" "$prefix/pc.txt"
# What was installed beside the program, its manual and completion.
for f in include/quorvane/quorvane.h include/quorvane/version.h; do test -f "$prefix/$f"; done
test -L "$libdir/libquorvane.so" && test -f "$libdir/libquorvane.a"
echo "installed library: example built with find_package and pkg-config, same output:"
cat "$prefix/pc.txt"
