// The sort of a box's colours by their projection, for the threshold on real
// projections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One colour of a box: its projection, its position k in the box's colour
// list and its pixel count. Ordered by the projection only.
struct ColourPoint {
  double x;
  uint32_t k, count;
};
inline bool operator<(const ColourPoint& a, const ColourPoint& b) { return a.x < b.x; }

// Buffers a caller sorting many boxes keeps between calls, so that they are
// allocated once.
struct ProjectionSortScratch {
  std::vector<ColourPoint> pts, tmp;
  std::vector<uint32_t> bucket;
};

// The colours k < d whose x[k] is not NaN, sorted by x with equal x in
// increasing k, into scratch.pts; returns their number.
size_t SortedProjections(int d, const double* x, const uint32_t* count,
                         ProjectionSortScratch& scratch);
