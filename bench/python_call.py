#!/usr/bin/env python3
"""What the Python module costs over the C library: quorvane.quantize against
qv_run called straight through ctypes, on the same 1-megapixel pixels in one
process, taking turns, the best of --repeat each.

  cmake -S . -B build -DQUORVANE_PYTHON=ON && cmake --build build -j4
  PYTHONPATH=build/python bench/python_call.py [--library build/src/lib/libquorvane.so]
      [--image FILE] [--repeat 10] [--cpu] [-- quorvane options, as --colors 16]

The image is --image (any file quorvane reads; the 1024x1024 top-left corner
is taken), else samples/photo512.bmp tiled to 1024x1024. Also timed: a
strided view of the same pixels (a copy the module makes) and an RGBA array.
"""

import argparse
import ctypes
import pathlib
import sys
import time

import numpy as np

import quorvane

ROOT = pathlib.Path(__file__).resolve().parents[1]


def c_library(path):
    lib = ctypes.CDLL(str(path))
    lib.qv_settings_create.restype = ctypes.c_void_p
    lib.qv_settings_set.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p]
    lib.qv_run.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32,
                           ctypes.c_size_t, ctypes.POINTER(ctypes.c_void_p), ctypes.c_void_p]
    lib.qv_result_free.argtypes = [ctypes.c_void_p]
    return lib


def best(fn, repeat, clock):
    times = []
    for _ in range(repeat):
        t = clock()
        fn()
        times.append(clock() - t)
    return min(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--library", default=ROOT / "build" / "src" / "lib" / "libquorvane.so")
    parser.add_argument("--image")
    parser.add_argument("--repeat", type=int, default=10)
    parser.add_argument("--cpu", action="store_true",
                        help="the process's CPU time instead of wall time: steadier on a loaded machine")
    args, rest = parser.parse_known_args()
    rest = [a for a in rest if a != "--"]
    pairs = [(rest[i], rest[i + 1]) for i in range(0, len(rest) - 1, 2)]

    if args.image:
        image = quorvane.read_image(args.image)[:1024, :1024]
    else:
        image = np.tile(quorvane.read_image(ROOT / "samples" / "photo512.bmp"), (2, 2, 1))
    image = np.ascontiguousarray(image)
    h, w, _ = image.shape

    lib = c_library(args.library)
    settings = lib.qv_settings_create()
    for name, value in pairs:
        assert lib.qv_settings_set(settings, name.encode(), value.encode(), None) == 0, name

    def c_run():
        result = ctypes.c_void_p()
        assert lib.qv_run(settings, image.ctypes.data, w, h, w * 3, ctypes.byref(result), None) == 0
        lib.qv_result_free(result)

    options = dict(pairs)
    wide = np.zeros((h, w, 4), np.uint8)
    wide[..., :3] = image
    wide[..., 3] = 255
    cases = [("qv_run (ctypes)", c_run),
             ("quantize, contiguous", lambda: quorvane.quantize(image, None, options=options)),
             ("quantize, RGB of RGBX (packed)", lambda: quorvane.quantize(wide[..., :3], None, options=options)),
             ("quantize, RGBA, alpha 255", lambda: quorvane.quantize(wide, None, options=options))]
    for _, fn in cases:  # warm the thread pool and the caches
        fn()
    totals = {name: float("inf") for name, _ in cases}
    for _ in range(args.repeat):
        for name, fn in cases:
            totals[name] = min(totals[name], best(fn, 1, time.process_time if args.cpu else time.perf_counter))
    base = totals[cases[0][0]]
    clock = "CPU time" if args.cpu else "wall time"
    print(f"{w}x{h}, options {' '.join(rest) or '(defaults)'}, {clock}, best of {args.repeat}")
    for name, _ in cases:
        print(f"  {name:32s} {totals[name] * 1000:8.1f} ms  {totals[name] / base * 100 - 100:+6.1f}%")


if __name__ == "__main__":
    sys.exit(main())
