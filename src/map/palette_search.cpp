// Preparation of the exact nearest-entry search.
#include "map/palette_search.h"

#include <cmath>

void BuildPaletteSearch(PaletteSearch* search, int K, const double* p0, const double* p1,
                        const double* p2, int64_t queries, int threads) {
  const int n = K > 0 ? K : 0;
  search->entries.resize(n);
  search->slotOf.resize(n);
  search->bucket.clear();
  for (int a = 0; a < 3; ++a) search->gridDims[a] = 0;
  search->cells.clear();
  search->subcells.clear();
  search->candidates.clear();
  search->linear = false;
  search->axis = 0;
  const double* planes[3] = {p0, p1, p2};
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (int k = 0; k < n; ++k) {
    PaletteEntry& e = search->entries[k];
    for (int c = 0; c < 3; ++c) {
      e.c[c] = planes[c][k];
      if (!std::isfinite(e.c[c])) search->linear = true;
      if (k == 0 || e.c[c] < lo[c]) lo[c] = e.c[c];
      if (k == 0 || e.c[c] > hi[c]) hi[c] = e.c[c];
    }
    e.pos = k;
  }
  for (int c = 0; c < 3; ++c) search->component[c].assign(planes[c], planes[c] + n);
  // NaN would break the sorted order, and a palette with an infinite
  // component is rare enough to be scanned in full.
  if (search->linear) return;

  // Sort on the axis of widest spread: it ends the walk soonest.
  double widest = -1.0;
  for (int c = 0; c < 3; ++c) {
    const double spread = hi[c] - lo[c];
    if (spread > widest) {
      widest = spread;
      search->axis = c;
    }
  }
  const int ax = search->axis;
  std::stable_sort(
      search->entries.begin(), search->entries.end(),
      [ax](const PaletteEntry& a, const PaletteEntry& b) { return a.c[ax] < b.c[ax]; });
  for (int s = 0; s < n; ++s) search->slotOf[search->entries[s].pos] = s;

  const int buckets = 4 * n;
  const double scale = widest > 0.0 ? buckets / widest : 0.0;
  if (!(scale > 0.0) || !std::isfinite(scale)) return; // lower_bound serves
  search->bucketLow = lo[ax];
  search->bucketScale = scale;
  search->bucket.resize(buckets);
  int slot = 0;
  for (int b = 0; b < buckets; ++b) {
    const double start = lo[ax] + b / scale;
    while (slot < n && search->entries[slot].c[ax] < start) ++slot;
    search->bucket[b] = slot;
  }
  BuildPaletteGrid(search, lo, hi, widest, queries, threads);
}
