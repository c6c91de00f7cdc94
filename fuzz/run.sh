#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and runs each for a while.
# Usage: fuzz/run.sh [seconds per target (default 60)] [target...]
# Targets: bmp, png, jpeg (the readers on arbitrary bytes; png also writes
# what it read and reads it back), run (whole runs on tiny images with fuzzed
# option values), deflate (the encoder by round trip through zlib), gif (the
# GIF reader, and the palette-file reader by round trip through its text). New
# corpus entries go to fuzz/corpus-work/, crashing inputs to fuzz/artifacts/.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
secs="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(bmp png jpeg run deflate gif)

# The targets as CMake builds them (-DQUORVANE_FUZZ=ON), with clang, from the
# project's one source list; tools/install-deps.sh installs clang.
build="$root/build-fuzz"
mkdir -p "$here/corpus-work" "$here/artifacts"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DQUORVANE_FUZZ=ON -DQUORVANE_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target "${targets[@]/#/fuzz_}" >/dev/null

for t in "${targets[@]}"; do
  mkdir -p "$here/corpus-work/$t"
  echo "fuzzing $t for $secs s" >&2
  "$build/fuzz/fuzz_$t" -max_total_time="$secs" -timeout=20 -rss_limit_mb=4096 -close_fd_mask=3 \
    -artifact_prefix="$here/artifacts/$t-" -print_final_stats=1 \
    "$here/corpus-work/$t" "$here/seeds/$t"
done
