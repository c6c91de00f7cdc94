// The stable sort of a box's rotated points by their projection, for the
// threshold on real projections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One point in the rotated frame; ordered by its first component only.
struct XYZ_t {
  double x, y, z;
};
bool operator<(const XYZ_t& a, const XYZ_t& b);

// Buffers a caller sorting many boxes keeps between calls, so that they are
// allocated once.
struct ProjectionSortScratch {
  std::vector<XYZ_t> pts, tmp;
  std::vector<uint32_t> bucket;
};

// The points (x[i], y[i], z[i]) whose x is not NaN, sorted by x with equal x
// in input order, into scratch.pts; returns their number.
size_t SortedProjections(int m, const double* x, const double* y, const double* z,
                         ProjectionSortScratch& scratch);
