// Nearest-palette mapping in the working space: a pixel's answer depends on
// its colour alone, so each distinct colour is searched once.
#include "map/nearest.h"

#include <vector>

#include "common/parallel.h"
#include "map/palette_search.h"

namespace {

// Colours and pixels a part of the parallel passes.
constexpr int64_t kColourGrain = 1 << 12;
constexpr int64_t kPixelGrain = 1 << 16;

} // namespace

void Dithering(int n, const ColourW* colours, int ncolours, const uint32_t* id, int K,
               const double* pal1, const double* pal2, const double* pal3, int32_t* index,
               const RunContext& ctx) {
  if (n <= 0) return;
  if (K <= 1) {
    for (int i = 0; i < n; ++i) index[i] = 0;
    return;
  }
  PaletteSearch search;
  BuildPaletteSearch(&search, K, pal1, pal2, pal3, ncolours, ctx.threads);
  std::vector<int32_t> nearest(ncolours);
  ParallelRanges(ctx.threads, ncolours, kColourGrain, [&](int64_t begin, int64_t end) {
    int32_t hint = -1; // colours numbered close together are alike
    for (int64_t c = begin; c < end; ++c) {
      const double v1 = colours[c].w1, v2 = colours[c].w2, v3 = colours[c].w3;
      // The scan starts from entry 0 itself, not from an upper bound.
      const double a = v1 - pal1[0], b = v2 - pal2[0], d = v3 - pal3[0];
      const double d0 = (a * a + b * b) + d * d;
      hint = nearest[c] = NearestEntry(search, v1, v2, v3, d0, 0, hint);
    }
  });
  ParallelRanges(ctx.threads, n, kPixelGrain, [&](int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) index[i] = nearest[id[i]];
  });
}
