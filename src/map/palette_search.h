// Exact nearest-entry search over a palette of three-component colours,
// shared by the nearest mapping, both error diffusions and k-means.
//
// The distance to an entry is ((v0 - c0)^2 + (v1 - c1)^2) + (v2 - c2)^2, and
// the answer is always the one of a scan over positions 0..K-1 that starts
// from a given best (distance, position) and replaces it only on a strictly
// smaller distance: the lowest position among the smallest distances, the
// starting position when no entry beats the starting distance, NaN distances
// never winning.
//
// Two structures give that answer without a full scan. A grid of cells over
// the space around the palette lists, per cell, every entry that can be the
// answer for some point of the cell (usually a handful); a query in the grid
// scans only its cell's list. Elsewhere the entries sorted on the axis of
// widest spread are walked outwards from the query until the axis term
// alone exceeds the best distance.
#pragma once

#include <cstdint>

#include "map/palette_grid.h"

// The walk with the grid over it.
struct PaletteSearch : PaletteGrid {};

// Prepares the search over the K entries (p0[k], p1[k], p2[k]). queries is
// about how many searches will follow: the grid is built only when it pays
// off, and the larger queries is the finer it is. threads is how many
// threads will search at once: they share the building of the grid, and
// with one the grid is built lazily as its queries meet it. With lanes, the
// grid also holds its cells' lanes (see PaletteGrid).
void BuildPaletteSearch(PaletteSearch* search, int K, const double* p0, const double* p1,
                        const double* p2, int64_t queries = 0, int threads = 1, bool lanes = false);

// Position of the entry nearest to (v0, v1, v2), starting from (best,
// bestPos). hint, when not negative, is a palette position likely to be
// near (the answer for a neighbouring colour): meeting it first narrows the
// search but never changes the answer.
[[gnu::always_inline]] inline int32_t NearestEntry(const PaletteSearch& search, double v0,
                                                   double v1, double v2, double best,
                                                   int32_t bestPos, int32_t hint) {
  int32_t answer;
  if (NearestInGrid(search, v0, v1, v2, best, bestPos, &answer)) return answer;
  return NearestByWalk(search, v0, v1, v2, best, bestPos, hint);
}
