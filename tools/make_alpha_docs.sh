#!/usr/bin/env bash
# Makes the README's picture of an image kept with alpha: an icon drawn here
# (a rounded square with a soft drop shadow, an antialiased ring and text,
# all on a transparent background) and its 32-colour palette PNG from
# --preset best, side by side over a checkerboard.
#
#   tools/make_alpha_docs.sh [BUILD_DIR]        (default: build)
#
# Needs ImageMagick with its fonts: apt-get install -y imagemagick
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
q=$build/quorvane
docs=$root/docs
magick=/usr/bin/convert
[[ -x $q ]] || { echo "make_alpha_docs: build $q first" >&2; exit 1; }
[[ -x $magick ]] || { echo "make_alpha_docs: install imagemagick" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$magick" -size 184x184 radial-gradient:"#ffe27a"-"#d9441a" \
  \( -size 184x184 xc:black -fill white -draw "roundrectangle 0,0 183,183 28,28" \) \
  -alpha off -compose CopyOpacity -composite "$work/face.png"
"$magick" -size 256x256 xc:none \
  \( -size 256x256 xc:none -fill "rgba(0,0,0,0.6)" -draw "roundrectangle 44,56 228,240 28,28" \
     -blur 0x12 \) -composite "$work/face.png" -geometry +32+32 -composite \
  -fill "rgba(255,255,255,0.85)" -draw "circle 124,118 124,62" \
  -fill "#2a4d9c" -stroke "#1b2f60" -strokewidth 3 -draw "circle 124,118 124,80" -stroke none \
  -font DejaVu-Sans-Bold -pointsize 40 -fill white -draw "text 78,205 'Qv'" \
  -define png:color-type=6 "$work/icon.png"
"$q" -i "$work/icon.png" -o "$docs/alpha-icon-32.png" --colors 32 --preset best -q
for f in "$work/icon.png" "$docs/alpha-icon-32.png"; do
  "$magick" -size 256x256 pattern:checkerboard "$f" -composite "$f.over.png"
done
"$magick" "$work/icon.png.over.png" "$docs/alpha-icon-32.png.over.png" +append \
  -define png:compression-level=9 "$docs/alpha-before-after.png"
rm -f "$docs/alpha-icon-32.png.over.png"
