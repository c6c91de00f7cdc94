// The walk of the palette search: the entries sorted on the axis of widest
// spread, walked outwards from a query until the axis term alone exceeds the
// best distance. It answers every query; the grid (palette_grid.h) answers
// most of them faster, and palette_search.h puts the two together.
//
// The distance to an entry is ((v0 - c0)^2 + (v1 - c1)^2) + (v2 - c2)^2, and
// the answer is the one of the plain scan that palette_search.h describes.
#pragma once

#include <cstdint>
#include <vector>

struct PaletteEntry {
  double c[3];
  int32_t pos; // position in the palette
};

struct PaletteWalk {
  std::vector<PaletteEntry> entries; // ascending on c[axis], one per colour, unless linear
  int axis = 0;
  bool linear = false;         // some component is not finite: scan in position order
  std::vector<int32_t> slotOf; // slot in entries of each palette position
  // Starting slots: bucket[b] is near the first slot whose axis value
  // reaches bucketLow + b / bucketScale; the search corrects it exactly.
  std::vector<int32_t> bucket;
  double bucketLow = 0.0, bucketScale = 0.0;
};

// Prepares the walk over the K entries (p0[k], p1[k], p2[k]), and gives the
// palette's bounds lo and hi and its widest spread. False when a grid cannot
// be laid over it: a component is not finite, or the palette has no spread.
bool BuildPaletteWalk(PaletteWalk* walk, int K, const double* p0, const double* p1,
                      const double* p2, double* lo, double* hi, double* widest);

// Position of the entry nearest to (v0, v1, v2), starting from (best,
// bestPos); hint as for NearestEntry.
int32_t NearestByWalk(const PaletteWalk& walk, double v0, double v1, double v2, double best,
                      int32_t bestPos, int32_t hint);
