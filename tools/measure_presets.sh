#!/usr/bin/env bash
# Measures the presets against the defaults and pngquant, on photographs and
# on graphics: PSNR, mean CIEDE2000 and 99th-percentile CIEDE2000 at 16, 64
# and 256 colours, each the mean of the figures of the images of a set (the
# figures of build/quality_of, the same code as --report), and for graphics
# the colours covering at least 0.5% of an image that lost their palette
# entry (no output colour within CIEDE2000 1.0). Prints Markdown tables.
#
#   tools/measure_presets.sh [BUILD_DIR]        (default: build)
#
# Environment: SETS (default "photos-tuning photos-other graphics-a
# graphics-b"), COLOURS (default "16 64 256"), CONFIGS (extra rows,
# "name=options;name=options"), ONLY (the rows to run, by name), KEEP=1 keeps
# the work folder (its results file holds each run's figures unrounded), JOBS
# (default 4) runs at once, THREADS (default 1) threads each, GRAPHICS (a
# folder that tools/make_graphics.sh filled, to measure again without making
# the graphics anew). A PSNR above 60 dB (or a lossless result) counts as
# 60 dB in a mean.
#
# Needs pngquant, the photographs of python3-skimage and what
# tools/make_graphics.sh needs: tools/install-deps.sh --measure. Nothing is
# copied into the repository: the photographs are read where the package puts
# them and the graphics are made in the work folder.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
quorvane=$build/quorvane
quality_of=$build/quality_of
data=/usr/lib/python3/dist-packages/skimage/data
sets=${SETS:-"photos-tuning photos-other graphics-a graphics-b"}
colours=${COLOURS:-"16 64 256"}

for tool in "$quorvane" "$quality_of"; do
  [[ -x $tool ]] || { echo "measure_presets: build $tool first" >&2; exit 1; }
done
command -v pngquant > /dev/null || { echo "measure_presets: pngquant is missing" >&2; exit 1; }
[[ -d $data ]] || { echo "measure_presets: install python3-skimage" >&2; exit 1; }

work=$(mktemp -d)
trap '[[ -n ${KEEP:-} ]] || rm -rf "$work"' EXIT
[[ -z ${KEEP:-} ]] || echo "measure_presets: the figures of every run are kept in $work/results" >&2
mkdir -p "$work/in" "$work/out"

# The images of each set, as 24-bit PNG files both programs read alike.
declare -A members
photo_set() {
  local name=$1
  shift
  for photo in "$@"; do
    /usr/bin/convert -quiet "$data/$photo" -type TrueColor "PNG24:$work/in/${photo%.*}.png" 2> /dev/null
    members[$name]+="${photo%.*} "
  done
}
for set in $sets; do
  case $set in
    # The five photographs the presets were tuned on, and three others.
    photos-tuning) photo_set "$set" astronaut.png chelsea.png coffee.png rocket.jpg motorcycle_left.png ;;
    photos-other) photo_set "$set" hubble_deep_field.jpg ihc.png retina.jpg ;;
    graphics-a | graphics-b)
      graphics=${GRAPHICS:-$work/graphics}
      [[ -d $graphics ]] || "$root/tools/make_graphics.sh" "$graphics"
      for f in "$graphics"/*-"${set#graphics-}"*.png; do
        base=$(basename "$f" .png)
        cp "$f" "$work/in/$base.png"
        members[$set]+="$base "
      done
      ;;
    *) echo "measure_presets: no set $set" >&2; exit 1 ;;
  esac
done

# The rows: quorvane's configurations, then the peers.
names=(defaults best best-flat fast)
declare -A options=([defaults]="" [best]="--preset best" [best-flat]="--preset best-flat"
  [fast]="--preset fast")
IFS=';' read -r -a extra <<< "${CONFIGS:-}"
for e in "${extra[@]}"; do
  [[ -n $e ]] || continue
  names+=("${e%%=*}")
  options[${e%%=*}]=${e#*=}
done
names+=(pngquant pngquant-flat)
options[pngquant]=""
options[pngquant-flat]="--nofs"
if [[ -n ${ONLY:-} ]]; then
  read -r -a names <<< "$ONLY"
fi

jobs=$work/jobs
: > "$jobs"
for set in $sets; do
  for base in ${members[$set]}; do
    for n in $colours; do
      for config in "${names[@]}"; do
        echo "$config|$base|$n|${options[$config]}" >> "$jobs"
      done
    done
  done
done

# Prints "image colours config PSNR mean p99 missed large".
run_job() {
  local config base n opts
  IFS='|' read -r config base n opts <<< "$1"
  local in=$work/in/$base.png out=$work/out/$base-$n-$config.png
  if [[ $config == pngquant* ]]; then
    # shellcheck disable=SC2086 # the options are words
    pngquant --force --output "$out" $opts "$n" "$in"
  else
    # shellcheck disable=SC2086
    "$quorvane" -i "$in" -o "$out" --colors "$n" $opts -q --threads "${THREADS:-1}" > /dev/null
  fi
  # "PSNR 28.60 dB, mean CIEDE2000 2.631, 16 colours, p99 CIEDE2000 9.10, large colours missed 0/3"
  "$quality_of" "$in" "$out" | sed -E "s|^PSNR ([^ ]*) dB, mean CIEDE2000 ([^,]*), .* p99 CIEDE2000 ([^,]*), large colours missed ([0-9]*)/([0-9]*)|$base $n $config \1 \2 \3 \4 \5|"
}
export -f run_job
export work quorvane quality_of THREADS

xargs -P "${JOBS:-4}" -d '\n' -n 1 bash -c 'run_job "$1"' _ < "$jobs" > "$work/results"

for set in $sets; do
  echo
  echo "$set (${members[$set]% }): PSNR (dB) / mean CIEDE2000 / p99 CIEDE2000, large colours missed"
  echo
  header="| |" rule="|---|"
  for n in $colours; do header+=" $n |" rule+="---|"; done
  echo "$header"
  echo "$rule"
  awk -v images="${members[$set]}" -v colours="$colours" -v order="${names[*]}" '
    BEGIN { ni = split(images, im, " "); for (i = 1; i <= ni; i++) want[im[i]] = 1 }
    want[$1] {
      k = $3 " " $2; ps[k] += ($4 == "inf" || $4 > 60) ? 60 : $4; de[k] += $5; p99[k] += $6; miss[k] += $7; large[k] += $8; cnt[k]++
    }
    END {
      nc = split(colours, c, " "); no = split(order, o, " ")
      for (r = 1; r <= no; r++) {
        line = "| " o[r] " |"
        for (j = 1; j <= nc; j++) {
          k = o[r] " " c[j]
          line = line sprintf(" %.1f / %.2f / %.1f", ps[k] / cnt[k], de[k] / cnt[k], p99[k] / cnt[k])
          if (large[k] > 0) line = line sprintf(", %d/%d", miss[k], large[k])
          line = line " |"
        }
        print line
      }
    }' "$work/results"
done
