// The quality figures of an image with alpha: over black, over white, and
// how far alpha itself moved.
#include <cstdlib>
#include <set>
#include <vector>

#include "quality/quality.h"

namespace {

// c of alpha a over bg, rounded to nearest, as the image readers composite.
uint8_t Over(uint8_t c, uint8_t a, uint8_t bg) {
  // Adding 127 before the division by 255 rounds to nearest: c 100 at alpha 129 over black is
  // 12900 / 255 = 50.59, and 13027 / 255 gives 51.
  return uint8_t((unsigned(c) * a + unsigned(bg) * (255u - a) + 127) / 255);
}

} // namespace

// Source pixels and their palette entries are composited the same way, first over black and then
// over white, so that the opaque measurement can judge each pair. A last pass compares alpha
// directly. Values in index must be valid positions in all four palette arrays.
AlphaQualityFigures MeasureQualityAlpha(int n, const uint8_t* R, const uint8_t* G, const uint8_t* B,
                                        const uint8_t* A, const int32_t* index, const uint8_t* palR,
                                        const uint8_t* palG, const uint8_t* palB,
                                        const uint8_t* palA, int threads) {
  // A zero or negative n leaves the planes empty, and the mean below then becomes 0 instead of a
  // division by zero.
  const size_t count = n > 0 ? size_t(n) : 0;
  std::vector<uint8_t> in[3], out[3];
  for (int c = 0; c < 3; ++c) in[c].resize(count), out[c].resize(count);
  const uint8_t* src[3] = {R, G, B};
  const uint8_t* pal[3] = {palR, palG, palB};
  AlphaQualityFigures f;
  for (int over = 0; over < 2; ++over) {
    const uint8_t bg = over ? 255 : 0;
    for (size_t i = 0; i < count; ++i)
      for (int c = 0; c < 3; ++c) {
        in[c][i] = Over(src[c][i], A[i], bg);
        out[c][i] = Over(pal[c][index[i]], palA[index[i]], bg);
      }
    (over ? f.over_white : f.over_black) =
        MeasureQuality(n, in[0].data(), in[1].data(), in[2].data(), out[0].data(), out[1].data(),
                       out[2].data(), threads);
  }
  double alphaError = 0;
  std::set<uint32_t> used;
  for (size_t i = 0; i < count; ++i) {
    const int32_t k = index[i];
    alphaError += std::abs(int(A[i]) - int(palA[k]));
    // Only entries that some pixel uses are counted. Those with alpha 0 share key 0 whatever their
    // colour; any other key has a nonzero top byte and cannot collide with it.
    used.insert(palA[k] == 0 ? 0
                             : uint32_t(palA[k]) << 24 | uint32_t(palR[k]) << 16 |
                                   uint32_t(palG[k]) << 8 | palB[k]);
  }
  f.mean_alpha_error = count ? alphaError / double(count) : 0.0;
  f.colors = int(used.size());
  return f;
}
