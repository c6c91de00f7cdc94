#!/usr/bin/env bash
# Measures the presets against the defaults and pngquant on real photographs:
# mean CIEDE2000 and PSNR (the figures of --report) at 16, 64 and 256 colours,
# averaged over the photographs of each set. Prints a Markdown table.
#
#   tools/measure_presets.sh [BUILD_DIR]        (default: build)
#
# Needs the photographs of Debian's python3-skimage, pngquant and imagemagick:
#   apt-get install -y python3-skimage pngquant imagemagick
# The photographs are read where the package puts them and never copied into
# the repository.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
quorvane=$build/quorvane
quality_of=$build/quality_of
data=/usr/lib/python3/dist-packages/skimage/data
# The five photographs the presets were tuned on, and three others.
tuning=${TUNING:-"astronaut.png chelsea.png coffee.png rocket.jpg motorcycle_left.png"}
others=${OTHERS-"hubble_deep_field.jpg ihc.png retina.jpg"}
colours="16 64 256"

for tool in "$quorvane" "$quality_of"; do
  [[ -x $tool ]] || { echo "measure_presets: build $tool first" >&2; exit 1; }
done
for cmd in pngquant convert; do
  command -v "$cmd" > /dev/null || { echo "measure_presets: $cmd is missing" >&2; exit 1; }
done
[[ -d $data ]] || { echo "measure_presets: install python3-skimage" >&2; exit 1; }

work=$(mktemp -d)
trap '[[ -n ${KEEP:-} ]] || rm -rf "$work"' EXIT

# One decoding of each photograph, as PNG for pngquant and BMP for quorvane,
# with the same pixels, is the reference of every figure.
for photo in $tuning $others; do
  base=${photo%.*}
  convert -quiet "$data/$photo" -type TrueColor "$work/$base.png" 2> /dev/null
  convert "$work/$base.png" -type TrueColor "BMP3:$work/$base.bmp"
done

declare -A options=(
  [defaults]=""
  [best]="--preset best"
  [best-flat]="--preset best-flat"
  [fast]="--preset fast"
)

# Each job prints "photo colours config dE2000 PSNR".
jobs=$work/jobs
: > "$jobs"
for photo in $tuning $others; do
  base=${photo%.*}
  for n in $colours; do
    for config in "${!options[@]}"; do
      echo "q $base $n $config ${options[$config]}" >> "$jobs"
    done
    echo "p $base $n pngquant" >> "$jobs"
    echo "p $base $n pngquant-flat --nofs" >> "$jobs"
  done
done

run_job() {
  local kind=$1 base=$2 n=$3 config=$4
  shift 4
  local out="$work/$base-$n-$config" line
  if [[ $kind == q ]]; then
    line=$("$quorvane" -i "$work/$base.bmp" -o "$out" --colors "$n" "$@" --report -q 2>&1)
  else
    pngquant --force --output "$out.png" "$@" "$n" "$work/$base.png"
    line=$("$quality_of" "$work/$base.png" "$out.png")
  fi
  # "... PSNR 28.60 dB, mean CIEDE2000 2.631, ..."
  local psnr de
  psnr=$(sed -n 's/.*PSNR \([^ ]*\) dB.*/\1/p' <<< "$line")
  de=$(sed -n 's/.*mean CIEDE2000 \([^,]*\),.*/\1/p' <<< "$line")
  echo "$base $n $config $de $psnr"
}
export -f run_job
export work quorvane quality_of

# One job a line; the line is split into words inside.
xargs -P "$(nproc)" -d '\n' -n 1 bash -c 'run_job $1' _ < "$jobs" > "$work/results"

# Mean over the photographs of a set, for each configuration and colour count.
table() {
  local photos=$1
  awk -v photos="$photos" -v colours="$colours" '
    BEGIN { np = split(photos, p, " "); for (i = 1; i <= np; i++) { b = p[i]; sub(/\..*/, "", b); want[b] = 1 } }
    want[$1] { de[$3 " " $2] += $4; ps[$3 " " $2] += $5; cnt[$3 " " $2]++ }
    END {
      nc = split(colours, c, " ")
      split("defaults best best-flat fast pngquant pngquant-flat", order, " ")
      for (k = 1; k <= 6; k++) {
        cfg = order[k]; line = "| " cfg " |"
        for (j = 1; j <= nc; j++) { key = cfg " " c[j]; line = line sprintf(" %.2f / %.1f |", de[key] / cnt[key], ps[key] / cnt[key]) }
        print line
      }
    }' "$work/results"
}

echo "Mean CIEDE2000 / PSNR (dB) at $colours colours, tuning photographs ($tuning):"
echo
echo "| configuration | 16 | 64 | 256 |"
echo "|---|---|---|---|"
table "$tuning"
echo
echo "The other photographs ($others):"
echo
echo "| configuration | 16 | 64 | 256 |"
echo "|---|---|---|---|"
table "$others"
