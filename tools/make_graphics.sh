#!/usr/bin/env bash
# Makes the non-photographic images behind the quality figures, in two sets
# of the same eight kinds: "a" to tune on, "b" to report on. Each set holds a
# real X screen (xterm with coloured text beside xcalc), a matplotlib chart, a
# logo with a soft shadow, 32-colour pixel art, a scanned page, a colour ramp
# and two wallpapers of flat bands and smooth gradients, as 24-bit PNG files.
#
#   tools/make_graphics.sh DIR
#
# Needs Debian's xvfb, xterm, x11-apps, x11-utils, imagemagick, python3-matplotlib,
# python3-numpy and fonts-dejavu-core (tools/install-deps.sh --measure).
set -euo pipefail

dir=${1:?usage: make_graphics.sh DIR}
mkdir -p "$dir"
py=/usr/bin/python3
im=/usr/bin/convert

# The screen: fixed coloured text and no cursor (whose look follows the focus),
# so that the picture is the same on every run.
screen() {
  local set=$1 display=$2 geometry=$3 scheme=$4
  local text="$dir/screen-$set.txt"
  "$py" - "$set" > "$text" << 'PY'
import sys, random
rnd = random.Random(sys.argv[1])
words = ["build", "passed", "failed", "warning", "src/core", "main.cpp", "quantize", "palette",
         "error:", "note:", "ok", "tests", "linking", "CXX", "0.42s", "[100%]", "done"]
colours = [31, 32, 33, 34, 35, 36, 37, 91, 92, 93, 94, 95, 96]
for row in range(34):
    line = []
    for k in range(rnd.randint(3, 9)):
        w = rnd.choice(words)
        c = rnd.choice(colours + [0, 0, 0])
        bold = "1;" if rnd.random() < 0.3 else ""
        line.append(f"\x1b[{bold}{c}m{w}\x1b[0m" if c else w)
    print(" ".join(line))
PY
  export DISPLAY=:$display
  Xvfb ":$display" -screen 0 800x600x24 > /dev/null 2>&1 &
  local xv=$!
  sleep 1
  xterm -geometry "$geometry" -bg "$scheme" -fg grey85 -fa DejaVuSansMono -fs 10 \
    -e bash -c "printf '\\e[?25l'; cat '$text'; sleep 60" > /dev/null 2>&1 &
  xcalc -geometry 220x300+560+40 > /dev/null 2>&1 &
  # On a busy machine the windows take their time to appear and lay out: the
  # screen is taken once both are there and two looks a second apart agree.
  local shot="$dir/screen-$set.rgb" last="$dir/screen-$set.last.rgb"
  for _ in $(seq 60); do
    local tree
    tree=$(xwininfo -root -children 2> /dev/null || true)
    [[ $tree == *'("xterm"'* && $tree == *'("xcalc"'* ]] && break
    sleep 0.5
  done
  sleep 1
  import -window root "rgb:$last"
  for _ in $(seq 30); do
    sleep 1
    import -window root "rgb:$shot"
    cmp -s "$shot" "$last" && break
    mv "$shot" "$last"
  done
  import -window root "$dir/screen-$set.png"
  rm -f "$shot" "$last"
  kill "$xv"
  wait 2> /dev/null || true
  rm -f "$text"
}
screen a 71 90x34+0+0 black
screen b 72 84x32+10+10 '#1e1e2e'

"$py" - "$dir" << 'PY'
import sys
import numpy as np
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt

out = sys.argv[1]

def chart(name, seed, style):
    rng = np.random.default_rng(seed)
    fig, axes = plt.subplots(1, 2, figsize=(8, 4), dpi=100)
    x = np.linspace(0, 10, 200)
    for k in range(4):
        axes[0].plot(x, np.sin(x + k) * (1 + 0.2 * k) + rng.normal(0, 0.05, x.size), label=f"series {k}")
    axes[0].legend(); axes[0].grid(True); axes[0].set_title("signals")
    if style == 0:
        axes[1].bar(range(8), rng.uniform(1, 9, 8), color=plt.cm.tab10(range(8)))
    else:
        axes[1].pie(rng.uniform(1, 5, 6), labels=list("ABCDEF"), autopct="%1.0f%%")
    axes[1].set_title("shares")
    fig.tight_layout(); fig.savefig(f"{out}/chart-{name}.png"); plt.close(fig)

def pixel_art(name, seed):
    rng = np.random.default_rng(seed)
    palette = rng.integers(0, 256, (32, 3), dtype=np.uint8)
    small = np.zeros((48, 64), dtype=np.int32)
    for _ in range(60):  # rectangles and discs of palette colours
        c = rng.integers(0, 32)
        y, x = rng.integers(0, 48), rng.integers(0, 64)
        h, w = rng.integers(2, 14, 2)
        if rng.random() < 0.5:
            small[y:y + h, x:x + w] = c
        else:
            yy, xx = np.ogrid[:48, :64]
            small[(yy - y) ** 2 + (xx - x) ** 2 <= (h // 2) ** 2] = c
    img = palette[small].repeat(6, 0).repeat(6, 1)
    plt.imsave(f"{out}/pixelart-{name}.png", img)

def ramp(name, seed):
    w, h = 768, 256
    t = np.linspace(0, 1, w)[None, :].repeat(h, 0)
    v = np.linspace(0, 1, h)[:, None].repeat(w, 1)
    if seed == 0:
        rgb = np.stack([t, v * (1 - t), 1 - v], -1)
    else:
        hue = t * 6
        rgb = np.stack([np.clip(np.abs(hue - 3) - 1, 0, 1), np.clip(2 - np.abs(hue - 2), 0, 1),
                        np.clip(2 - np.abs(hue - 4), 0, 1)], -1) * (0.3 + 0.7 * v[..., None])
    plt.imsave(f"{out}/ramp-{name}.png", (rgb * 255 + 0.5).astype(np.uint8))

def wallpaper(name, seed):
    rng = np.random.default_rng(seed)
    w, h = 800, 450
    yy, xx = np.mgrid[:h, :w] / h
    base = np.stack([0.2 + 0.6 * xx / 2, 0.3 + 0.4 * yy, 0.6 - 0.3 * yy], -1)
    img = base.copy()
    for _ in range(6):  # flat bands across the gradient
        c = rng.uniform(0, 1, 3)
        a, b = rng.uniform(-1, 1), rng.uniform(0, 1)
        width = rng.uniform(0.03, 0.12)
        band = np.abs(yy - (a * xx / 2 + b)) < width
        img[band] = c
    glow = np.exp(-((xx - rng.uniform(0, 1.7)) ** 2 + (yy - rng.uniform(0, 1)) ** 2) * 8)
    img = np.clip(img + 0.35 * glow[..., None], 0, 1)
    plt.imsave(f"{out}/wallpaper-{name}.png", (img * 255 + 0.5).astype(np.uint8))

chart("a", 1, 0); chart("b", 2, 1)
pixel_art("a", 3); pixel_art("b", 4)
ramp("a", 0); ramp("b", 1)
wallpaper("a1", 5); wallpaper("a2", 6); wallpaper("b1", 7); wallpaper("b2", 8)
PY

# A logo: saturated shapes and a word over white, with a soft drop shadow.
logo() {
  local set=$1 colour=$2 word=$3
  "$im" -size 600x300 xc:none -fill "$colour" -draw "circle 150,150 150,60" \
    -fill '#f0a020' -draw "roundrectangle 230,90 560,210 30,30" \
    -fill white -font DejaVu-Sans-Bold -pointsize 64 -draw "text 250,175 '$word'" \
    \( +clone -background black -shadow 60x8+8+8 \) +swap -background white -layers merge +repage \
    -gravity center -extent 640x340 -type TrueColor "PNG24:$dir/logo-$set.png"
}
logo a '#2050c0' quorv
logo b '#c02060' vane

# A scanned page: text in dark ink on a slightly uneven paper tone, blurred
# and grainy as a scanner leaves it, with a red stamp.
scan() {
  local set=$1 seed=$2
  "$im" -size 700x900 xc:'#f4efe4' -seed "$seed" -attenuate 0.4 +noise Gaussian \
    -font DejaVu-Serif -pointsize 18 -fill '#202028' \
    -annotate +60+80 "$(printf 'Minutes of the meeting, page %s\n\n' "$set"; for k in $(seq 1 28); do printf 'Item %02d: the palette of the scanned page keeps its ink and paper.\n' "$k"; done)" \
    -fill none -stroke '#c03030' -strokewidth 5 -draw "ellipse 520,780 110,50 0,360" \
    -stroke none -fill '#c03030' -pointsize 30 -annotate +445+792 'RECEIVED' \
    -blur 0x0.7 -type TrueColor "PNG24:$dir/scan-$set.png"
}
scan a 11
scan b 12

# Every file as 24-bit RGB without alpha, the form both programs read alike.
for f in "$dir"/*.png; do
  "$im" "$f" -background white -alpha remove -alpha off -type TrueColor "PNG24:$f"
done
