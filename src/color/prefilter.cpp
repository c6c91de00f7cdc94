// Preprocessing of the byte planes in place: separable 3-tap low-pass filter
// and dark clamp.
#include "color/prefilter.h"

#include <algorithm>

#include "common/numeric.h"

namespace {

void FilterPlane(int hsize, int vsize, uint8_t* P, double lpfk, double w, double* s) {
  for (int y = 0; y < vsize; ++y) {
    const uint8_t* p = P + static_cast<long>(y) * hsize;
    double* o = s + static_cast<long>(y) * hsize;
    for (int x = 1; x < hsize - 1; ++x) o[x] = p[x] * lpfk + p[x - 1] * w + p[x + 1] * w;
  }
  // Reads only the scratch plane, so writing the bytes in place is safe.
  for (int y = 1; y < vsize - 1; ++y) {
    const double* up = s + static_cast<long>(y - 1) * hsize;
    const double* mid = up + hsize;
    const double* down = mid + hsize;
    uint8_t* p = P + static_cast<long>(y) * hsize;
    // A centre weight outside 0..1 can push the sum outside 0..255: it is
    // clamped, so a dark pixel never wraps round to a bright one.
    for (int x = 1; x < hsize - 1; ++x)
      p[x] = ChannelToByte(mid[x] * lpfk + up[x] * w + down[x] * w);
  }
}

} // namespace

void LowPassFilter(int hsize, int vsize, uint8_t* R, uint8_t* G, uint8_t* B, double lpfk,
                   double* s1, double* s2, double* s3) {
  if (hsize < 3 || vsize < 3) return; // no interior pixel
  const double w = (1 - lpfk) * 0.5;
  FilterPlane(hsize, vsize, R, lpfk, w, s1);
  FilterPlane(hsize, vsize, G, lpfk, w, s2);
  FilterPlane(hsize, vsize, B, lpfk, w, s3);
}

void DarkClamp(int n, uint8_t* R, uint8_t* G, uint8_t* B, int hasyori) {
  if (hasyori <= 0) return;
  // Above 255 every sample is below the threshold; it acts as 255 rather than
  // wrapping modulo 256.
  const uint8_t h = static_cast<uint8_t>(std::min(hasyori, 255));
  for (uint8_t* P : {R, G, B})
    for (int i = 0; i < n; ++i) P[i] = std::max(P[i], h);
}
