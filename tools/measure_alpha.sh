#!/usr/bin/env bash
# Measures images kept with alpha against pngquant: mean CIEDE2000 of the
# result composited over black and over white (against the original
# composited alike) and the total size of the PNG files, at 16, 64 and 256
# colours, dithered and not, over the 512x512 icons of Debian's
# adwaita-icon-theme. Prints a Markdown table.
#
#   tools/measure_alpha.sh [BUILD_DIR]        (default: build)
#   GENERATED=1 tools/measure_alpha.sh        the generated cases instead
#   JOBS=6 tools/measure_alpha.sh             runs at a time (default: all cores)
#   CONFIGS="try=d --preset best --alpha-weight 1" tools/measure_alpha.sh
#                                             further rows (NAME=d|f OPTIONS, ";" between)
#   RESULTS=FILE tools/measure_alpha.sh       also keeps the figures of every run
#
# Needs: apt-get install -y adwaita-icon-theme pngquant (and imagemagick for
# GENERATED=1: antialiased text and a ring on a transparent background, a
# soft black drop shadow of alpha 0 to 80, a sprite sheet of alpha 0 and 255
# only, a gradient in alpha alone, and a disc of noise whose fully
# transparent surround holds random colours). The icons are read where the
# package puts them and never copied into the repository. ICONS=... measures
# other files instead.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
quorvane=$build/quorvane
quality_of=$build/quality_of
icons=${ICONS:-$(ls /usr/share/icons/Adwaita/512x512/*/*.png 2> /dev/null || true)}
colours="16 64 256"

for tool in "$quorvane" "$quality_of"; do
  [[ -x $tool ]] || { echo "measure_alpha: build $tool first" >&2; exit 1; }
done
command -v pngquant > /dev/null || { echo "measure_alpha: pngquant is missing" >&2; exit 1; }
[[ -n $icons ]] || { echo "measure_alpha: install adwaita-icon-theme" >&2; exit 1; }

work=$(mktemp -d)
trap '[[ -n ${KEEP:-} ]] || rm -rf "$work"' EXIT

if [[ -n ${GENERATED:-} ]]; then
  m=/usr/bin/convert
  [[ -x $m ]] || { echo "measure_alpha: GENERATED=1 needs imagemagick" >&2; exit 1; }
  g=$work/generated
  mkdir -p "$g"
  "$m" -size 320x120 xc:none -font DejaVu-Sans-Bold -pointsize 64 -fill "#1d3b8a" \
    -draw "text 12,86 'Quorv'" -fill none -stroke "#c0392b" -strokewidth 5 \
    -draw "circle 280,60 280,22" "$g/text.png"
  "$m" -size 256x256 xc:none \( -size 256x256 xc:none -fill "rgba(0,0,0,0.31)" \
    -draw "roundrectangle 50,60 220,230 20,20" -blur 0x14 \) -composite -fill "#3fa34d" \
    -draw "roundrectangle 36,36 206,206 20,20" "$g/shadow.png"
  "$m" -size 256x128 xc:none +antialias -fill "#e74c3c" -draw "rectangle 8,8 56,56" \
    -fill "#f1c40f" -draw "polygon 70,56 94,8 118,56" -fill "#2ecc71" -draw "rectangle 136,8 184,56" \
    -fill "#9b59b6" -draw "circle 224,32 224,8" -fill "#34495e" -draw "rectangle 8,72 248,120" \
    "$g/sprites.png"
  "$m" -size 256x64 gradient:"rgba(40,120,220,1)"-"rgba(40,120,220,0)" -rotate 90 "$g/alpha-ramp.png"
  "$m" -seed 1 -size 128x128 xc:none -fill "rgba(200,60,20,1)" -draw "circle 64,64 64,20" \
    -channel RGB +noise Random -channel A -threshold 50% +channel "$g/random-under.png"
  icons=$(ls "$g"/*.png)
fi

# name: dithered? and the options of the run
declare -A options=(
  [defaults]="d"
  [defaults-flat]="f --diffusion none"
  [best]="d --preset best"
  [best-flat]="f --preset best-flat"
  [pngquant]="d"
  [pngquant-flat]="f --nofs"
)
extra=()
IFS=';' read -r -a configs <<< "${CONFIGS:-}"
for config in "${configs[@]}"; do
  [[ $config == *=* ]] || continue
  name=${config%%=*}
  name=${name// /}
  options[$name]=${config#*=}
  extra+=("$name")
done

jobs=$work/jobs
: > "$jobs"
k=0
for icon in $icons; do
  k=$((k + 1))
  for n in $colours; do
    for config in "${!options[@]}"; do echo "$k $icon $n $config" >> "$jobs"; done
  done
done

run_job() {
  local k=$1 icon=$2 n=$3 config=$4 out="$work/$1-$3-$4.png"
  local -a opts
  read -r -a opts <<< "${OPTIONS[$config]}"
  if [[ $config == pngquant* ]]; then
    pngquant --force --output "$out" "${opts[@]:1}" "$n" "$icon"
  else
    "$quorvane" -i "$icon" -o "$out" --colors "$n" "${opts[@]:1}" -q
  fi
  local black white
  black=$("$quality_of" --over 000000 "$icon" "$out" | sed -n 's/.*mean CIEDE2000 \([^,]*\),.*/\1/p')
  white=$("$quality_of" --over FFFFFF "$icon" "$out" | sed -n 's/.*mean CIEDE2000 \([^,]*\),.*/\1/p')
  echo "$k $n $config $black $white $(stat -c %s "$out")"
}
OPTIONS_DECL=$(declare -p options | sed 's/declare -A options/declare -A OPTIONS/')
export -f run_job
export work quorvane quality_of OPTIONS_DECL

xargs -P "${JOBS:-$(nproc)}" -d '\n' -n 1 bash -c 'eval "$OPTIONS_DECL"; run_job $1' _ < "$jobs" > "$work/results"
[[ -z ${RESULTS:-} ]] || cp "$work/results" "$RESULTS"

echo "Mean CIEDE2000 over black / over white, and the PNG files' total size, over $(wc -w <<< "$icons") images:"
echo
echo "| configuration | 16 | 64 | 256 |"
echo "|---|---|---|---|"
awk -v colours="$colours" -v extra="${extra[*]}" '
  { key = $3 " " $2; b[key] += $4; w[key] += $5; s[key] += $6; c[key]++ }
  END {
    nc = split(colours, cl, " ")
    no = split("defaults pngquant best defaults-flat pngquant-flat best-flat " extra, order, " ")
    for (k = 1; k <= no; k++) {
      cfg = order[k]; line = "| " cfg " |"
      for (j = 1; j <= nc; j++) {
        key = cfg " " cl[j]
        line = line sprintf(" %.3f / %.3f, %.0f KiB |", b[key] / c[key], w[key] / c[key], s[key] / 1024)
      }
      print line
    }
  }' "$work/results"
