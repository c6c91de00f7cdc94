// Preprocessing of the byte planes in place: separable 3-tap low-pass filter
// and dark clamp.
#include "color/prefilter.h"

#include <algorithm>
#include <vector>

#include "common/numeric.h"

namespace {

// One plane: the horizontal pass into a ring of three rows, each row's
// vertical pass as soon as the row below it is ready. A row's horizontal
// pass reads its bytes before the vertical pass writes them, as the
// two-pass filter over whole planes does.
void FilterPlane(int hsize, int vsize, uint8_t* P, double lpfk, double w, double* rows) {
  auto horizontal = [&](int y) {
    const uint8_t* p = P + static_cast<long>(y) * hsize;
    double* o = rows + static_cast<long>(y % 3) * hsize;
    for (int x = 1; x < hsize - 1; ++x) o[x] = p[x] * lpfk + p[x - 1] * w + p[x + 1] * w;
  };
  horizontal(0);
  horizontal(1);
  for (int y = 1; y < vsize - 1; ++y) {
    horizontal(y + 1);
    const double* up = rows + static_cast<long>((y - 1) % 3) * hsize;
    const double* mid = rows + static_cast<long>(y % 3) * hsize;
    const double* down = rows + static_cast<long>((y + 1) % 3) * hsize;
    uint8_t* p = P + static_cast<long>(y) * hsize;
    // A centre weight outside 0..1 can push the sum outside 0..255: it is
    // clamped, so a dark pixel never wraps round to a bright one.
    for (int x = 1; x < hsize - 1; ++x)
      p[x] = ChannelToByte(mid[x] * lpfk + up[x] * w + down[x] * w);
  }
}

} // namespace

void LowPassFilter(int hsize, int vsize, uint8_t* R, uint8_t* G, uint8_t* B, double lpfk) {
  if (hsize < 3 || vsize < 3) return; // no interior pixel
  const double w = (1 - lpfk) * 0.5;
  std::vector<double> rows(3 * static_cast<size_t>(hsize));
  FilterPlane(hsize, vsize, R, lpfk, w, rows.data());
  FilterPlane(hsize, vsize, G, lpfk, w, rows.data());
  FilterPlane(hsize, vsize, B, lpfk, w, rows.data());
}

void DarkClamp(int n, uint8_t* R, uint8_t* G, uint8_t* B, int hasyori) {
  if (hasyori <= 0) return;
  // Above 255 every sample is below the threshold; it acts as 255 rather than
  // wrapping modulo 256.
  const uint8_t h = static_cast<uint8_t>(std::min(hasyori, 255));
  for (uint8_t* P : {R, G, B})
    for (int i = 0; i < n; ++i) P[i] = std::max(P[i], h);
}
