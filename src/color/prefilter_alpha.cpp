#include "color/prefilter_alpha.h"

#include <cstddef>
#include <vector>

#include "common/numeric.h"

void LowPassFilterAlpha(int hsize, int vsize, uint8_t* R, uint8_t* G, uint8_t* B, const uint8_t* A,
                        double lpfk) {
  if (hsize < 3 || vsize < 3) return;
  const double w = (1 - lpfk) * 0.5;
  const size_t width = size_t(hsize);
  uint8_t* const colour[3] = {R, G, B};
  // The horizontal pass of premultiplied R, G, B and of alpha into a ring of
  // three rows a channel; row y is written once rows y-1..y+1 are in the
  // ring, and row y+1 is read before row y is written, as the plain filter.
  std::vector<double> ring(3 * 4 * width);
  const auto row_of = [&](int y, int c) { return &ring[(size_t(y % 3) * 4 + c) * width]; };
  const auto horizontal = [&](int y) {
    const size_t at = size_t(y) * width;
    for (int c = 0; c < 4; ++c) {
      double* o = row_of(y, c);
      const auto value = [&](size_t x) {
        return c == 3 ? double(A[at + x]) : colour[c][at + x] * (A[at + x] / 255.0);
      };
      for (size_t x = 1; x + 1 < width; ++x)
        o[x] = value(x) * lpfk + value(x - 1) * w + value(x + 1) * w;
    }
  };
  horizontal(0);
  horizontal(1);
  for (int y = 1; y < vsize - 1; ++y) {
    horizontal(y + 1);
    const size_t at = size_t(y) * width;
    for (size_t x = 1; x + 1 < width; ++x) {
      double v[4];
      for (int c = 0; c < 4; ++c)
        v[c] = row_of(y, c)[x] * lpfk + row_of(y - 1, c)[x] * w + row_of(y + 1, c)[x] * w;
      // Transparent pixels keep their (unused) colour; the rest take the
      // filtered colour seen, divided by the filtered alpha.
      if (A[at + x] == 0 || !(v[3] > 0)) continue;
      for (int c = 0; c < 3; ++c) colour[c][at + x] = ChannelToByte(v[c] * 255.0 / v[3]);
    }
  }
}
