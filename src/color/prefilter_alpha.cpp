#include "color/prefilter_alpha.h"

#include <cstddef>
#include <vector>

#include "common/numeric.h"

void LowPassFilterAlpha(int hsize, int vsize, uint8_t* R, uint8_t* G, uint8_t* B, const uint8_t* A,
                        double lpfk) {
  if (hsize < 3 || vsize < 3) return;
  const double w = (1 - lpfk) * 0.5;
  const size_t n = size_t(hsize) * size_t(vsize);
  // Premultiplied R, G, B and alpha, then each filtered across and down.
  std::vector<double> plane[4], across(n);
  uint8_t* const colour[3] = {R, G, B};
  for (int c = 0; c < 4; ++c) {
    plane[c].resize(n);
    for (size_t i = 0; i < n; ++i) plane[c][i] = c == 3 ? A[i] : colour[c][i] * (A[i] / 255.0);
  }
  for (int c = 0; c < 4; ++c) {
    std::vector<double>& p = plane[c];
    across = p;
    for (int y = 0; y < vsize; ++y) {
      const size_t row = size_t(y) * size_t(hsize);
      for (int x = 1; x < hsize - 1; ++x)
        across[row + x] = p[row + x] * lpfk + p[row + x - 1] * w + p[row + x + 1] * w;
    }
    for (int y = 1; y < vsize - 1; ++y) {
      const size_t row = size_t(y) * size_t(hsize);
      for (int x = 1; x < hsize - 1; ++x)
        p[row + x] =
            across[row + x] * lpfk + across[row + x - hsize] * w + across[row + x + hsize] * w;
    }
  }
  for (int y = 1; y < vsize - 1; ++y)
    for (int x = 1; x < hsize - 1; ++x) {
      const size_t i = size_t(y) * size_t(hsize) + size_t(x);
      const double a = plane[3][i];
      if (A[i] == 0 || !(a > 0)) continue;
      for (int c = 0; c < 3; ++c) colour[c][i] = ChannelToByte(plane[c][i] * 255.0 / a);
    }
}
