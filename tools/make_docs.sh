#!/usr/bin/env bash
# Makes the pictures of the README in docs/ from the shipped samples, with the
# program's own PNG output: the sample as it is and reduced to 256, 16 and 2
# colours with and without diffusion, the photograph-like sample at 16
# colours with the defaults and with the presets, and crops of it and of a
# real X screen (tools/make_graphics.sh) at 16 colours with the presets.
#
#   tools/make_docs.sh [BUILD_DIR]        (default: build)
#
# The screen needs what tools/make_graphics.sh needs (tools/install-deps.sh
# --measure); without it those pictures are left as they are.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
q=$build/quorvane
docs=$root/docs
[[ -x $q ]] || { echo "make_docs: build $q first" >&2; exit 1; }
mkdir -p "$docs"

# With a palette entry for every colour it has and a working space that is
# plain RGB, the program gives an image back unchanged: that is the picture
# of the original, checked by its report.
exact=(--colors 32767 --space rgb --rotate 0 --weight-g 1 --weight-b 1 --weight-r 1
       --gamma-r 1 --gamma-g 1 --gamma-b 1 --gamma-y 1 --edges none --diffusion none)
original() {
  local report
  report=$("$q" -i "$1" -o "$2" "${exact[@]}" --report -q 2>&1)
  [[ $report == *"PSNR inf dB"* ]] || { echo "make_docs: $1 did not come back whole" >&2; exit 1; }
}

original "$root/samples/sample.bmp" "$docs/sample.png"
for n in 256 16 2; do
  "$q" -i "$root/samples/sample.bmp" -o "$docs/sample-$n.png" --colors "$n" -q
  "$q" -i "$root/samples/sample.bmp" -o "$docs/sample-$n-flat.png" --colors "$n" --diffusion none -q
done

original "$root/samples/photo512.bmp" "$docs/photo.png"
"$q" -i "$root/samples/photo512.bmp" -o "$docs/photo-16.png" --colors 16 -q
for preset in best best-flat; do
  "$q" -i "$root/samples/photo512.bmp" -o "$docs/photo-16-$preset.png" --colors 16 \
    --preset "$preset" -q
done
# Crops where the presets differ most from the input (the ball's highlight
# and the horizon; coloured terminal text beside the calculator) of the whole
# image reduced to 16 colours, beside pngquant's for comparison.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shot() { # image crop-geometry name
  original "$1" "$work/$3.png"
  /usr/bin/convert "$work/$3.png" -crop "$2" +repage "$docs/$3.png"
  for preset in best best-flat; do
    "$q" -i "$1" -o "$work/$3-$preset.png" --colors 16 --preset "$preset" -q
    /usr/bin/convert "$work/$3-$preset.png" -crop "$2" +repage "$docs/$3-16-$preset.png"
  done
  if command -v pngquant > /dev/null; then
    pngquant --force --output "$work/$3-pngquant.png" 16 "$work/$3.png"
    /usr/bin/convert "$work/$3-pngquant.png" -crop "$2" +repage "$docs/$3-16-pngquant.png"
  fi
}
if [[ -x /usr/bin/convert ]]; then
  shot "$root/samples/photo512.bmp" 256x192+224+208 photo-crop
  if command -v Xvfb > /dev/null && command -v xterm > /dev/null; then
    "$root/tools/make_graphics.sh" "$work/graphics"
    shot "$work/graphics/screen-b.png" 300x200+0+100 screen-crop
  fi
fi
ls -l "$docs"/*.png
