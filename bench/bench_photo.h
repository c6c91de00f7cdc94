// The photograph the stage benchmarks run on: the 24-bit BMP named by
// QUORVANE_BENCH_PHOTO, else the shipped 512x512 sample scaled up to 20
// megapixels with noise (smooth regions and a few hundred thousand colours),
// as bench/whole_run.py makes it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "formats/bmp.h"

namespace bench {

// Noise in [-2, 2] from a small deterministic generator.
struct Noise {
  uint64_t s = 0x9E3779B97F4A7C15ull;
  int next() {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    return static_cast<int>((s >> 33) % 5) - 2;
  }
};

inline const BmpImage& Photo() {
  static BmpImage img = [] {
    BmpImage out;
    if (const char* path = std::getenv("QUORVANE_BENCH_PHOTO"))
      if (bmp_read(path, &out).status == BmpStatus::ok) return out;
    BmpImage src;
    bmp_read(QUORVANE_SOURCE_DIR "/samples/photo512.bmp", &src);
    const int w = 6028, h = 3391;
    out.hsize = w, out.vsize = h;
    out.R.resize(size_t(w) * h), out.G.resize(size_t(w) * h), out.B.resize(size_t(w) * h);
    Noise noise;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Bilinear scaling of the sample.
        double fx = (x + 0.5) * src.hsize / w - 0.5, fy = (y + 0.5) * src.vsize / h - 0.5;
        int x0 = std::max(0, int(fx)), y0 = std::max(0, int(fy));
        int x1 = std::min(src.hsize - 1, x0 + 1), y1 = std::min(src.vsize - 1, y0 + 1);
        double ax = std::clamp(fx - x0, 0.0, 1.0), ay = std::clamp(fy - y0, 0.0, 1.0);
        auto at = [&](const BytePlane& p) {
          auto v = [&](int xx, int yy) { return double(p[size_t(yy) * src.hsize + xx]); };
          double top = v(x0, y0) + (v(x1, y0) - v(x0, y0)) * ax;
          double bottom = v(x0, y1) + (v(x1, y1) - v(x0, y1)) * ax;
          int c = int(std::lround(top + (bottom - top) * ay)) + noise.next();
          return uint8_t(std::clamp(c, 0, 255));
        };
        size_t i = size_t(y) * w + x;
        out.R[i] = at(src.R), out.G[i] = at(src.G), out.B[i] = at(src.B);
      }
    return out;
  }();
  return img;
}

} // namespace bench
