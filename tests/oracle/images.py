"""Input images for the differential check: generated 24-bit BMP files.

Every image is a pure function of its name (and, for the seeded extras, of
the seed), so a reported mismatch can be replayed.
"""

import math
import random
import struct


def bmp24(width, height, pixels, top_down=False, info_size=40, gap=0, tail=b""):
    """A 24-bit BI_RGB file; pixels is a flat list of (r, g, b), top row first."""
    stride = (width * 3 + 3) & ~3
    pad = bytes(stride - width * 3)
    rows = range(height) if top_down else range(height - 1, -1, -1)
    data = bytearray()
    for y in rows:
        row = pixels[y * width : (y + 1) * width]
        data += bytes(c for r, g, b in row for c in (b, g, r))
        data += pad
    offset = 14 + info_size + gap
    info = struct.pack("<IiiHHIIiiII", info_size, width, -height if top_down else height, 1, 24,
                       0, len(data), 2835, 2835, 0, 0)
    info += bytes(info_size - 40)
    head = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    return head + info + bytes(gap) + bytes(data) + tail


def clamp(v):
    return 0 if v < 0 else 255 if v > 255 else int(v)


def noise(rng, w, h):
    return [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(w * h)]


def gradient(rng, w, h):
    sx, sy = max(w - 1, 1), max(h - 1, 1)
    return [(x * 255 // sx, y * 255 // sy, (x + y) * 255 // (sx + sy)) for y in range(h)
            for x in range(w)]


def grey(rng, w, h):
    s = max(w + h - 2, 1)
    return [((x + y) * 255 // s,) * 3 for y in range(h) for x in range(w)]


def few(rng, w, h, k=6):
    # Blocks of a handful of colours: many pixels per colour, sharp borders.
    palette = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(k)]
    cell = max(1, min(w, h) // 5)
    cells = {}
    out = []
    for y in range(h):
        for x in range(w):
            key = (x // cell, y // cell)
            if key not in cells:
                cells[key] = palette[rng.randrange(k)]
            out.append(cells[key])
    return out


def one(rng, w, h):
    c = (rng.randrange(256), rng.randrange(256), rng.randrange(256))
    return [c] * (w * h)


def halves(rng, w, h):
    a, b = (250, 240, 10), (20, 30, 200)
    return [a if x * 2 < w else b for y in range(h) for x in range(w)]


def ties(rng, w, h):
    # Equally spaced colours on one line in equal counts: the two sides of a
    # cut score alike, so every tie rule is exercised.
    n = w * h
    k = next((k for k in rng.sample(range(2, 7), 5) if n % k == 0), 1)
    base = (rng.randrange(0, 40), rng.randrange(0, 40), rng.randrange(0, 40))
    step = rng.choice([(1, 1, 1), (2, 1, 3), (0, 1, 0), (3, 3, 0)])
    unit = 200 // (max(step) * max(k - 1, 1))
    levels = [tuple(b + i * unit * s for b, s in zip(base, step)) for i in range(k)]
    return [levels[i * k // n] for i in range(n)]


def photo(rng, w, h):
    # Smooth fields, mild grain and a few hard-edged shapes: many distinct
    # colours with the local coherence of a photograph.
    fr = [rng.uniform(0.5, 4.0) for _ in range(6)]
    ph = [rng.uniform(0, 6.3) for _ in range(6)]
    shapes = [(rng.uniform(0, w), rng.uniform(0, h), rng.uniform(2, max(w, h) / 3 + 2),
               (rng.randrange(256), rng.randrange(256), rng.randrange(256))) for _ in range(3)]
    out = []
    for y in range(h):
        v = y / max(h, 1)
        for x in range(w):
            u = x / max(w, 1)
            r = 128 + 90 * math.sin(fr[0] * u * 6.28 + ph[0]) * math.cos(fr[1] * v * 3.14 + ph[1])
            g = 120 + 100 * math.sin(fr[2] * (u + v) * 3.14 + ph[2])
            b = 100 + 80 * math.cos(fr[3] * u * 3.14 + ph[3]) + 40 * math.sin(fr[4] * v * 6.28)
            for cx, cy, rad, col in shapes:
                if (x - cx) ** 2 + (y - cy) ** 2 < rad * rad:
                    r, g, b = (r + 2 * col[0]) / 3, (g + 2 * col[1]) / 3, (b + 2 * col[2]) / 3
            out.append((clamp(r + rng.randrange(-4, 5)), clamp(g + rng.randrange(-4, 5)),
                        clamp(b + rng.randrange(-4, 5))))
    return out


KINDS = {"noise": noise, "gradient": gradient, "grey": grey, "few": few, "one": one,
         "halves": halves, "ties": ties, "photo": photo}

# (kind, width, height, layout); layout variants are other legal 24-bit files.
CATALOGUE = [
    ("one", 1, 1, ""), ("noise", 2, 1, ""), ("noise", 1, 2, ""), ("gradient", 37, 1, ""),
    ("noise", 1, 41, ""), ("noise", 3, 3, ""), ("few", 4, 2, ""), ("gradient", 5, 7, ""),
    ("halves", 8, 8, ""), ("one", 16, 16, ""), ("noise", 23, 17, ""), ("few", 29, 31, ""),
    ("photo", 33, 30, ""), ("gradient", 20, 15, ""), ("photo", 25, 24, ""), ("few", 18, 40, ""),
    ("grey", 30, 10, ""), ("noise", 100, 80, ""), ("photo", 120, 90, ""), ("grey", 96, 96, ""),
    ("photo", 200, 150, ""), ("noise", 256, 160, ""), ("few", 180, 180, ""),
    ("gradient", 210, 170, ""), ("one", 200, 200, ""), ("photo", 24, 18, "topdown"),
    ("photo", 30, 20, "v4header"), ("noise", 13, 11, "gap"), ("few", 15, 9, "tail"),
    ("ties", 4, 3, ""), ("ties", 12, 10, ""), ("ties", 40, 30, ""), ("ties", 64, 64, ""),
]
TIES = [f"ties-{w}x{h}" for kind, w, h, layout in CATALOGUE if kind == "ties"]


def distinct(pixels):
    return len(set(pixels))


def make(kind, w, h, layout, seed):
    rng = random.Random(f"{kind}-{w}x{h}-{layout}-{seed}")
    pixels = KINDS[kind](rng, w, h)
    opts = {"": {}, "topdown": {"top_down": True}, "v4header": {"info_size": 108},
            "gap": {"gap": 16}, "tail": {"tail": b"\x01\x02\x03trailing bytes"}}[layout]
    return bmp24(w, h, pixels, **opts), distinct(pixels)


def seeded_extras(seed, count):
    """Images of random sizes and kinds, fresh for every seed."""
    rng = random.Random(f"extras-{seed}")
    out = []
    for _ in range(count):
        w = rng.choice([1, 2, 3, rng.randrange(1, 60), rng.randrange(1, 200)])
        h = rng.choice([1, 2, 3, rng.randrange(1, 60), rng.randrange(1, 200)])
        while w * h > 20000:
            h = max(1, h // 2)
        out.append((rng.choice(sorted(KINDS)), w, h, rng.choice(["", "", "", "topdown"])))
    return out


def broken_inputs(rng):
    """Files that every reader must refuse. Each maps to (bytes, message has no file name)."""
    good = bmp24(10, 10, noise(rng, 10, 10))
    header_only = bmp24(16, 16, noise(rng, 16, 16))[:54]
    oversized = bytearray(good)
    oversized[2:6] = struct.pack("<I", len(good) + 100)
    zero_width = bytearray(bmp24(4, 4, noise(rng, 4, 4)))
    zero_width[18:22] = struct.pack("<i", 0)
    return {
        "empty": (b"", False),
        "text": (b"this is not an image\n" * 8, False),
        "zero-width": (bytes(zero_width), False),
        # A short 24-bit file: the size message names no file and must stay.
        "truncated": (good[:-50], True),
        "header-only": (header_only, True),
        "size-field": (bytes(oversized), True),
    }
