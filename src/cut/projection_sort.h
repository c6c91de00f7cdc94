// The sort of a box's colours by their projection, for the threshold on real
// projections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One colour of a box: its rotated coordinates (x the projection), its
// position k in the box's colour list and its pixel count. Ordered by the
// projection only.
struct ColourPoint {
  double x, y, z;
  uint32_t k, count;
};
inline bool operator<(const ColourPoint& a, const ColourPoint& b) { return a.x < b.x; }

// The colours k < d whose x[k] is not NaN, sorted by x with equal x in
// increasing k, into pts (room for d points; room for d more is scratch);
// returns their number. y and z may be null (their coordinates are then 0).
// count[k] is colour k's pixel count. bucket is scratch kept between calls.
size_t SortedProjections(int d, const double* x, const double* y, const double* z,
                         const uint32_t* count, ColourPoint* pts, ColourPoint* room,
                         std::vector<uint32_t>& bucket);
