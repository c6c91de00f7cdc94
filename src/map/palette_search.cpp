// Preparation of the exact nearest-entry search: the walk, then the grid over it.
#include "map/palette_search.h"

// Drops what an earlier build left, then sorts the entries and lays the grid over them. When the
// walk's builder returns false, gridDims stays 0, so NearestInGrid declines every query and
// NearestByWalk answers it.
void BuildPaletteSearch(PaletteSearch* search, int K, const double* p0, const double* p1,
                        const double* p2, int64_t queries, int threads, bool lanes) {
  for (int a = 0; a < 3; ++a) search->gridDims[a] = 0;
  search->lists.clear();
  search->overflow.clear();
  search->laneStore.reset();
  search->cellLanes = nullptr;
  search->overflowLanes.clear();
  const int n = K > 0 ? K : 0;
  const double* planes[3] = {p0, p1, p2};
  for (int c = 0; c < 3; ++c) search->component[c].assign(planes[c], planes[c] + n);
  double lo[3], hi[3], widest = 0.0;
  if (BuildPaletteWalk(search, K, p0, p1, p2, lo, hi, &widest))
    BuildPaletteGrid(search, lo, hi, widest, queries, threads, lanes);
}
