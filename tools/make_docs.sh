#!/usr/bin/env bash
# Makes the pictures of the README in docs/ from the shipped samples, with the
# program's own PNG output: the sample as it is and reduced to 256, 16 and 2
# colours with and without diffusion, and the photograph-like sample at 16
# colours with the defaults and with the presets.
#
#   tools/make_docs.sh [BUILD_DIR]        (default: build)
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
ls -l "$docs"/*.png
