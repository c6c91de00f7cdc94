#!/usr/bin/env bash
# Palettes and GIF against peer programs (Debian's imagemagick and python3-pil):
#
# 1. --palette with the palette of a GIF that ImageMagick wrote maps to those
#    entries in that order, each pixel to its nearest entry in plain RGB
#    (--space rgb, every weight and gamma 1, --rotate 0, no diffusion; ties
#    to the lowest index), and wherever ImageMagick's -remap with -dither
#    None picks the unique nearest entry, ours is the same. (Its remap
#    searches only the part of its colour tree near the pixel, so it picks a
#    farther entry for some pixels; the script counts them.)
# 2. An animated GIF of --shared-palette decodes with ImageMagick and Pillow
#    to the frames of the PNG outputs of the same run, with its delay and loop.
#
#   tools/check_palettes.sh [build] [image]
set -euo pipefail
build=${1:-build}
image=${2:-/usr/lib/python3/dist-packages/skimage/data/astronaut.png}
q=$(cd "$build" && pwd)/quorvane
py=/usr/bin/python3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for colours in 7 64 256; do
  convert "$image" +dither -colors "$colours" "$tmp/pal.gif"
  "$q" -q -i "$image" -o "$tmp/ours.png" --palette "$tmp/pal.gif" --space rgb --weight-r 1 \
    --weight-g 1 --weight-b 1 --gamma-r 1 --gamma-g 1 --gamma-b 1 --gamma-y 1 --rotate 0 \
    --diffusion none
  convert "$image" -dither None -remap "$tmp/pal.gif" "PNG24:$tmp/theirs.png"
  "$py" - "$image" "$tmp/pal.gif" "$tmp/ours.png" "$tmp/theirs.png" <<'EOF'
import sys
import numpy as np
from PIL import Image
src, pal_gif, ours, theirs = sys.argv[1:]
pal = np.array(Image.open(pal_gif).getpalette(), dtype=np.int64).reshape(-1, 3)
mine = Image.open(ours)
assert mine.mode == "P", mine.mode
got = np.array(mine.getpalette(), dtype=np.int64).reshape(-1, 3)[: len(pal)]
assert (got == pal).all(), "the output's palette is not the GIF's, in order"
px = np.array(Image.open(src).convert("RGB"), dtype=np.int64).reshape(-1, 3)
d = ((px[:, None, :] - pal[None, :, :]) ** 2).sum(axis=2)
best = d.min(axis=1)
unique = (d == best[:, None]).sum(axis=1) == 1
idx = np.array(mine).reshape(-1)
assert (d[np.arange(len(px)), idx] == best).all(), "an index that is not the nearest entry"
assert (idx == d.argmin(axis=1)).all(), "a tie not given to the lowest index"
theirs_rgb = np.array(Image.open(theirs).convert("RGB"), dtype=np.int64).reshape(-1, 3)
theirs_d = ((px - theirs_rgb) ** 2).sum(axis=1)
exact = unique & (theirs_d == best)  # where ImageMagick found the one nearest entry
differ = exact & (pal[idx] != theirs_rgb).any(axis=1)
print(f"{len(pal)} entries: nearest entry unique for {unique.sum()} of {len(px)} pixels; "
      f"ImageMagick's -remap picks it for {exact.sum()}, a farther one for "
      f"{(unique & (theirs_d > best)).sum()}; ours differs from its unique nearest pick for "
      f"{differ.sum()}")
sys.exit(1 if differ.sum() else 0)
EOF
done

# Three frames of one size: the image, mirrored, and turned upside down.
convert "$image" -resize 160x120! "$tmp/a.png"
convert "$tmp/a.png" -flop "$tmp/b.png"
convert "$tmp/a.png" -flip "$tmp/c.png"
(cd "$tmp" && "$q" -q --shared-palette a.png b.png c.png --colors 48 -o anim.gif --delay 12 --loop 4 &&
  "$q" -q --shared-palette a.png b.png c.png --colors 48 -o 'frame-{}.png')
convert "$tmp/anim.gif" -coalesce "PNG24:$tmp/im-%d.png"
"$py" - "$tmp" <<'EOF'
import sys
from PIL import Image, ImageSequence
d = sys.argv[1]
expected = [Image.open(f"{d}/frame-{n}.png").convert("RGB").tobytes() for n in "abc"]
gif = Image.open(f"{d}/anim.gif")
pillow = [f.convert("RGB").tobytes() for f in ImageSequence.Iterator(gif)]
magick = [Image.open(f"{d}/im-{i}.png").convert("RGB").tobytes() for i in range(3)]
assert gif.info.get("loop") == 4 and gif.info.get("duration") == 120, gif.info
assert pillow == expected, "Pillow decodes other frames"
assert magick == expected, "ImageMagick decodes other frames"
print("animated GIF: 3 frames, Pillow and ImageMagick decode the PNG outputs' pixels; loop 4, 120 ms")
EOF
identify -format '%T ' "$tmp/anim.gif" | grep -q '^12 12 12 $' || { echo "ImageMagick reads other delays"; exit 1; }
echo "check_palettes: all agree"
