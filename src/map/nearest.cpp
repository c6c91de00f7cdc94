// Nearest-palette mapping in the working space.
#include "map/nearest.h"

#include "map/palette_search.h"

void Dithering(int n, const double* plane1, const double* plane2, const double* plane3, int K,
               const double* pal1, const double* pal2, const double* pal3, int32_t* index) {
  if (n <= 0) return;
  if (K <= 1) {
    for (int i = 0; i < n; ++i) index[i] = 0;
    return;
  }
  PaletteSearch search;
  BuildPaletteSearch(&search, K, pal1, pal2, pal3);
  for (int i = 0; i < n; ++i) {
    const double v1 = plane1[i], v2 = plane2[i], v3 = plane3[i];
    if (i > 0 && v1 == plane1[i - 1] && v2 == plane2[i - 1] && v3 == plane3[i - 1]) {
      index[i] = index[i - 1];
      continue;
    }
    // The scan starts from entry 0 itself, not from an upper bound.
    const double a = v1 - pal1[0], b = v2 - pal2[0], c = v3 - pal3[0];
    const double d0 = (a * a + b * b) + c * c;
    index[i] = NearestEntry(search, v1, v2, v3, d0, 0, i > 0 ? index[i - 1] : -1);
  }
}
