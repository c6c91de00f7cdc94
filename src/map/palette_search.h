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

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <vector>

struct PaletteEntry {
  double c[3];
  int32_t pos; // position in the palette
};

// A cell of the grid is cut into count^3 subcells (count may be 1),
// subcells[begin ..] numbered like the grid's cells; a subcell lists
// candidates[begin .. begin + count - 1].
struct GridCell {
  int32_t begin, count;
};

struct PaletteSearch {
  std::vector<PaletteEntry> entries; // ascending on c[axis], one per colour, unless linear
  int axis = 0;
  bool linear = false;         // some component is not finite: scan in position order
  std::vector<int32_t> slotOf; // slot in entries of each palette position
  // Starting slots: bucket[b] is near the first slot whose axis value
  // reaches bucketLow + b / bucketScale; the search corrects it exactly.
  std::vector<int32_t> bucket;
  double bucketLow = 0.0, bucketScale = 0.0;

  // The grid (none when gridDims[0] is 0): the cell of v along axis a is
  // floor((v[a] - gridLow[a]) * gridScale[a]), cells numbered with axis 2
  // fastest.
  int gridDims[3] = {0, 0, 0};
  double gridLow[3] = {0, 0, 0}, gridScale[3] = {0, 0, 0};
  std::vector<GridCell> cells;
  std::vector<GridCell> subcells;
  std::vector<int32_t> candidates;  // palette positions, ascending per subcell
  std::vector<double> component[3]; // the entries' components in position order
};

// Prepares the search over the K entries (p0[k], p1[k], p2[k]). queries is
// about how many searches will follow: the grid is built only when it pays
// off, and the larger queries is the finer it is. threads may share the
// building of the grid.
void BuildPaletteSearch(PaletteSearch* search, int K, const double* p0, const double* p1,
                        const double* p2, int64_t queries = 0, int threads = 1);

// Builds the grid of search (after its sorted entries) over the palette,
// whose components lie within [lo, hi]; widest is the largest spread.
void BuildPaletteGrid(PaletteSearch* search, const double* lo, const double* hi, double widest,
                      int64_t queries, int threads);

// Position of the entry nearest to (v0, v1, v2), starting from (best,
// bestPos). hint, when not negative, is a palette position likely to be
// near (the answer for a neighbouring colour): meeting it first narrows the
// search but never changes the answer.
inline int32_t NearestEntry(const PaletteSearch& search, double v0, double v1, double v2,
                            double best, int32_t bestPos, int32_t hint) {
  const PaletteEntry* e = search.entries.data();
  const int K = static_cast<int>(search.entries.size());
  // Entries are not met in position order, so an equal distance still wins
  // when it belongs to a lower position. NaN fails both tests.
  auto offer = [&](double d, int32_t pos) {
    const bool wins = (d < best) | ((d == best) & (pos < bestPos));
    best = wins ? d : best;
    bestPos = wins ? pos : bestPos;
  };
  auto visit = [&](const PaletteEntry& p) {
    const double a = v0 - p.c[0];
    const double b = v1 - p.c[1];
    const double c = v2 - p.c[2];
    offer((a * a + b * b) + c * c, p.pos);
  };
  if (search.linear) {
    for (int k = 0; k < K; ++k) visit(e[k]);
    return bestPos;
  }
  if (search.gridDims[0] > 0) {
    // NaN and points outside the grid fail these tests.
    const double f0 = (v0 - search.gridLow[0]) * search.gridScale[0];
    const double f1 = (v1 - search.gridLow[1]) * search.gridScale[1];
    const double f2 = (v2 - search.gridLow[2]) * search.gridScale[2];
    if (f0 >= 0.0 && f0 < search.gridDims[0] && f1 >= 0.0 && f1 < search.gridDims[1] && f2 >= 0.0 &&
        f2 < search.gridDims[2]) {
      const int i0 = static_cast<int>(f0), i1 = static_cast<int>(f1), i2 = static_cast<int>(f2);
      // The fraction of the cell is exact; the product may round up to the
      // side, which still lies in the last subcell's margin.
      const GridCell cell =
          search
              .cells[(static_cast<size_t>(i0) * search.gridDims[1] + i1) * search.gridDims[2] + i2];
      const int side = cell.count;
      const int j0 = std::min(static_cast<int>((f0 - i0) * side), side - 1);
      const int j1 = std::min(static_cast<int>((f1 - i1) * side), side - 1);
      const int j2 = std::min(static_cast<int>((f2 - i2) * side), side - 1);
      const GridCell sub = search.subcells[cell.begin + (j0 * side + j1) * side + j2];
      // The list ascends in position, so its own answer is its first
      // smallest distance (no distance in the grid is NaN or infinite).
      const int32_t* list = search.candidates.data() + sub.begin;
      const double* c0 = search.component[0].data();
      const double* c1 = search.component[1].data();
      const double* c2 = search.component[2].data();
      double near = DBL_MAX;
      int32_t at = list[0];
      for (int32_t j = 0; j < sub.count; ++j) {
        const int32_t k = list[j];
        const double a = v0 - c0[k];
        const double b = v1 - c1[k];
        const double c = v2 - c2[k];
        const double d = (a * a + b * b) + c * c;
        if (d < near) {
          near = d;
          at = k;
        }
      }
      offer(near, at);
      return bestPos;
    }
  }
  if (hint >= 0) visit(e[search.slotOf[hint]]);

  const int ax = search.axis;
  const double key = ax == 0 ? v0 : (ax == 1 ? v1 : v2);
  // hi: the first slot whose axis value is not below the key.
  int hi;
  const double f = (key - search.bucketLow) * search.bucketScale;
  if (f >= 0.0 && f < static_cast<double>(search.bucket.size())) {
    hi = search.bucket[static_cast<size_t>(f)];
    while (hi < K && e[hi].c[ax] < key) ++hi;
    while (hi > 0 && !(e[hi - 1].c[ax] < key)) --hi;
  } else {
    hi = static_cast<int>(
        std::lower_bound(e, e + K, key,
                         [ax](const PaletteEntry& p, double k) { return p.c[ax] < k; }) -
        e);
  }
  // Away from the key on either side the axis term alone never shrinks and
  // never exceeds the full distance (rounding is monotone and the other
  // terms are not negative), so a side ends once it is strictly above the
  // best; an equal one may still win on a lower position.
  for (int j = hi; j < K; ++j) {
    const double t = (key - e[j].c[ax]) * (key - e[j].c[ax]);
    if (t > best) break;
    visit(e[j]);
  }
  for (int j = hi - 1; j >= 0; --j) {
    const double t = (key - e[j].c[ax]) * (key - e[j].c[ax]);
    if (t > best) break;
    visit(e[j]);
  }
  return bestPos;
}
