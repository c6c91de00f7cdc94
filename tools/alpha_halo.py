#!/usr/bin/env python3
# Halo check of an image kept with alpha: the distinct alpha values of the
# original and of the result, and the mean absolute error (in levels of 255)
# of the result composited over black and over white, against the original
# composited alike, over the original's translucent pixels only (alpha 1 to
# 254: the antialiased edges and soft shadows where halos show).
#
#   tools/alpha_halo.py ORIGINAL.png RESULT.png
#
# Reads the pixels through ImageMagick's convert (apt-get install imagemagick).
import subprocess
import sys


def rgba(path):
    return subprocess.run(["/usr/bin/convert", path, "-depth", "8", "rgba:-"],
                          capture_output=True, check=True).stdout


original, result = rgba(sys.argv[1]), rgba(sys.argv[2])
if len(original) != len(result):
    sys.exit("alpha_halo: the two images differ in size")
black = white = 0.0
pixels = 0
for i in range(0, len(original), 4):
    a = original[i + 3]
    if a in (0, 255):
        continue
    pixels += 1
    b = result[i + 3]
    for k in range(3):
        over_black, got = original[i + k] * a / 255, result[i + k] * b / 255
        black += abs(over_black - got)
        white += abs(over_black + (255 - a) - (got + (255 - b)))
print(f"alpha values {len(set(original[3::4]))} -> {len(set(result[3::4]))}; {pixels} translucent "
      f"pixels, mean composite error over black {black / (3 * pixels):.2f}, "
      f"over white {white / (3 * pixels):.2f}")
