#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and runs each for a while.
# Usage: fuzz/run.sh [seconds per target (default 60)] [target...]
# Targets: bmp, png, jpeg (the readers on arbitrary bytes; png also writes
# what it read and reads it back), run (whole runs on tiny images with fuzzed
# option values). New corpus entries go to fuzz/corpus-work/,
# crashing inputs to fuzz/artifacts/.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
secs="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(bmp png jpeg run)

if ! command -v clang++ >/dev/null || ! echo 'int main(){}' | clang++ -x c++ -fsanitize=fuzzer-no-link - -o /dev/null 2>/dev/null; then
  echo "installing clang and its runtime" >&2
  apt-get update -qq && apt-get install -y -qq clang libclang-rt-14-dev >/dev/null
fi

build="$root/build-fuzz"
mkdir -p "$build/generated/include/quorvane" "$here/corpus-work" "$here/artifacts"
# The version header CMake would generate, from the project's version.
version=$(sed -n 's/^project(quorvane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
IFS=. read -r major minor patch <<<"$version"
sed -e "s/@PROJECT_VERSION_MAJOR@/$major/" -e "s/@PROJECT_VERSION_MINOR@/$minor/" \
    -e "s/@PROJECT_VERSION_PATCH@/$patch/" -e "s/@PROJECT_VERSION@/$version/" \
    "$root/include/quorvane/version.h.in" >"$build/generated/include/quorvane/version.h"
flags=(-std=c++20 -O1 -g -ffp-contract=off -I"$root/src" -I"$root/include" -I"$build/generated/include"
       -DFUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
       -fsanitize=fuzzer,address,undefined,float-cast-overflow -fno-sanitize-recover=all)
mapfile -t sources < <(find "$root/src" -name '*.cpp' ! -name main.cpp | sort)

for t in "${targets[@]}"; do
  bin="$build/fuzz_$t"
  if [ ! -x "$bin" ] || [ -n "$(find "$root/src" "$here/fuzz_$t.cpp" -newer "$bin" -print -quit)" ]; then
    echo "building $bin" >&2
    clang++ "${flags[@]}" "$here/fuzz_$t.cpp" "${sources[@]}" -lpng -ljpeg -lz -o "$bin"
  fi
done

for t in "${targets[@]}"; do
  mkdir -p "$here/corpus-work/$t"
  echo "fuzzing $t for $secs s" >&2
  "$build/fuzz_$t" -max_total_time="$secs" -timeout=20 -rss_limit_mb=4096 -close_fd_mask=3 \
    -artifact_prefix="$here/artifacts/$t-" -print_final_stats=1 \
    "$here/corpus-work/$t" "$here/seeds/$t"
done
