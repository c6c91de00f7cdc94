#!/usr/bin/env bash
# Measures what --max-error costs: for each image and figure, the count it
# chooses, the mean CIEDE2000 reached and the wall time of the whole run
# (search included) against one run at that count, each the best of three,
# on one thread. Prints a Markdown table. Pin it to one core for steady
# figures: taskset -c K tools/measure_max_error.sh ...
#
#   tools/measure_max_error.sh [BUILD_DIR] IMAGE...      (default: build)
#
# Environment: FIGURES (default "1.5 2 2.5 4"), OPTIONS (default "--preset best").
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
if [[ $# -gt 0 && -d $1 ]]; then
  build=$(realpath "$1")
  shift
fi
q=$build/quorvane
[[ -x $q ]] || { echo "measure_max_error: build $q first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
read -r -a options <<< "${OPTIONS:---preset best}"

# Best of three wall times of a run, in seconds; the last run's standard error stays in $work/err.
best_of_3() {
  local best="" t0 t1 t
  for _ in 1 2 3; do
    t0=$(date +%s%N)
    "$q" "$@" --threads 1 --report -q > /dev/null 2> "$work/err" || true
    t1=$(date +%s%N)
    t=$(((t1 - t0) / 1000000))
    [[ -z $best || $t -lt $best ]] && best=$t
  done
  echo "$best"
}

echo "| image | DE | colours | mean CIEDE2000 | search / one run (s) | time against one run |"
echo "|---|---|---|---|---|---|"
for image in "$@"; do
  for de in ${FIGURES:-1.5 2 2.5 4}; do
    search=$(best_of_3 -i "$image" -o "$work/out.png" "${options[@]}" --max-error "$de")
    if grep -q "is not reached" "$work/err"; then
      n=$(sed -n 's/.* with \([0-9]*\) colours.*/\1/p' "$work/err")
      mean="not reached (exit 99)"
    else
      n=$(sed -n 's/.* \([0-9]*\) colours, .*/\1/p' "$work/err")
      mean=$(sed -n 's/.*mean CIEDE2000 \([^,]*\),.*/\1/p' "$work/err")
    fi
    one=$(best_of_3 -i "$image" -o "$work/one.png" "${options[@]}" --colors "$n")
    echo "| $(basename "$image") | $de | $n | $mean | $(awk -v a="$search" -v b="$one" 'BEGIN { printf "%.2f / %.2f | %.1fx", a / 1000, b / 1000, a / b }') |"
  done
done
