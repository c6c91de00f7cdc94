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
#include <memory>
#include <vector>

struct PaletteEntry {
  double c[3];
  int32_t pos; // position in the palette
};

// The palette positions that can be nearest to some point of a cell of the
// grid, ascending. Up to kInline of them are held in place, the last one
// repeated to fill pos (a repeat never wins: it is no nearer than itself); a
// longer list is overflow[pos[0] .. pos[0] + count - 1] (and pos[1] may
// locate its lanes, see PaletteSearch).
constexpr int kInline = 7;
// The count of a cell whose list is not made yet (see PaletteSearch).
constexpr int32_t kUnbuilt = INT32_MAX;
struct alignas(32) GridList {
  int32_t count;
  int32_t pos[kInline];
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
  // One list per cell, and the lists too long to be held in place. A grid
  // searched on one thread only is built lazily: its cells are kUnbuilt
  // until a query meets them, which then makes the lists of the coarse cell
  // around (a small image's queries meet few cells). Hence mutable.
  mutable std::vector<GridList> lists;
  mutable std::vector<int32_t> overflow;
  double coarseLow[3] = {0, 0, 0}, coarseWidth[3] = {0, 0, 0}; // of a lazy grid
  std::vector<double> component[3]; // the entries' components in position order
  // With cell lanes asked for: for a cell whose list is held in place, the
  // components of its entries side by side, kLaneEntries of each axis in
  // turn (the last entry repeated), at cellLanes + cell * kCellLanes, for
  // vector code to load at once. Written where a list is made, and unused
  // memory is never touched.
  static constexpr int kLaneEntries = 8;
  static constexpr int kCellLanes = 3 * kLaneEntries;
  std::unique_ptr<double[]> laneRoom;
  double* cellLanes = nullptr;
  // And for a longer list, its entries in groups of kOverflowLanes (the
  // last repeated to fill the group), each group's components axis by axis,
  // from overflowLanes[pos[1]] on.
  static constexpr int kOverflowLanes = 4;
  mutable std::vector<double> overflowLanes;
};

// Prepares the search over the K entries (p0[k], p1[k], p2[k]). queries is
// about how many searches will follow: the grid is built only when it pays
// off, and the larger queries is the finer it is. threads is how many
// threads will search at once: they share the building of the grid, and
// with one the grid is built lazily as its queries meet it.
// With lanes, the grid also holds its cells' lanes (see PaletteSearch).
void BuildPaletteSearch(PaletteSearch* search, int K, const double* p0, const double* p1,
                        const double* p2, int64_t queries = 0, int threads = 1, bool lanes = false);

// Builds the grid of search (after its sorted entries) over the palette,
// whose components lie within [lo, hi]; widest is the largest spread.
void BuildPaletteGrid(PaletteSearch* search, const double* lo, const double* hi, double widest,
                      int64_t queries, int threads, bool lanes = false);

// Makes the lists of the coarse cell of a lazy grid that holds fine cell
// `cell`; no other thread may be searching.
void BuildGridCell(const PaletteSearch& search, size_t cell);

// NearestEntry in fine cell `cell` of a lazy grid, unbuilt until now.
int32_t NearestInNewCell(const PaletteSearch& search, size_t cell, double v0, double v1, double v2,
                         double best, int32_t bestPos, int32_t hint);

// NearestEntry away from the grid: the walk along the sorted axis.
int32_t NearestByWalk(const PaletteSearch& search, double v0, double v1, double v2, double best,
                      int32_t bestPos, int32_t hint);

// Position of the entry nearest to (v0, v1, v2), starting from (best,
// bestPos). hint, when not negative, is a palette position likely to be
// near (the answer for a neighbouring colour): meeting it first narrows the
// search but never changes the answer.
//
// In the grid the answer comes of one load of the cell's list and a few
// distances, without a branch on any of them: the diffusion's next pixel
// waits on it.
[[gnu::always_inline]] inline int32_t NearestEntry(const PaletteSearch& search, double v0,
                                                   double v1, double v2, double best,
                                                   int32_t bestPos, int32_t hint) {
  if (search.gridDims[0] > 0) {
    // NaN and points outside the grid fail these tests.
    const double f0 = (v0 - search.gridLow[0]) * search.gridScale[0];
    const double f1 = (v1 - search.gridLow[1]) * search.gridScale[1];
    const double f2 = (v2 - search.gridLow[2]) * search.gridScale[2];
    if (f0 >= 0.0 && f0 < search.gridDims[0] && f1 >= 0.0 && f1 < search.gridDims[1] && f2 >= 0.0 &&
        f2 < search.gridDims[2]) {
      const size_t cell =
          (static_cast<size_t>(static_cast<int>(f0)) * search.gridDims[1] + static_cast<int>(f1)) *
              search.gridDims[2] +
          static_cast<int>(f2);
      const GridList& list = search.lists[cell];
      const double* c0 = search.component[0].data();
      const double* c1 = search.component[1].data();
      const double* c2 = search.component[2].data();
      struct Near {
        double d;
        int32_t at;
      };
      auto at = [&](int32_t k) __attribute__((always_inline)) {
        const double a = v0 - c0[k];
        const double b = v1 - c1[k];
        const double c = v2 - c2[k];
        return Near{(a * a + b * b) + c * c, k};
      };
      // The list ascends in position, so its answer is its first smallest
      // distance: of two runs, the later one's only when strictly nearer (no
      // distance in the grid is NaN or infinite).
      auto pick = [](Near a, Near b) __attribute__((always_inline)) {
        const bool later = b.d < a.d;
        return Near{later ? b.d : a.d, later ? b.at : a.at};
      };
      Near w;
      if (list.count <= kInline) {
        const int32_t* p = list.pos;
        w = pick(pick(pick(at(p[0]), at(p[1])), pick(at(p[2]), at(p[3]))),
                 pick(pick(at(p[4]), at(p[5])), at(p[6])));
      } else {
        if (list.count == kUnbuilt)
          return NearestInNewCell(search, cell, v0, v1, v2, best, bestPos, hint);
        const int32_t* p = search.overflow.data() + list.pos[0];
        w = at(p[0]);
        for (int32_t j = 1; j < list.count; ++j) w = pick(w, at(p[j]));
      }
      // Entries are not met in position order, so an equal distance still
      // wins when it belongs to a lower position.
      const bool wins = (w.d < best) | ((w.d == best) & (w.at < bestPos));
      return wins ? w.at : bestPos;
    }
  }
  return NearestByWalk(search, v0, v1, v2, best, bestPos, hint);
}
