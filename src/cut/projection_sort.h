// The sort of a box's colours by their projection, for the threshold on real
// projections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One colour of a box: its projection x, its position k in the box's colour
// list and its pixel count; small, so that the sort moves little. Ordered
// by the projection only.
struct ColourPoint {
  double x;
  uint32_t k, count;
};
inline bool operator<(const ColourPoint& a, const ColourPoint& b) { return a.x < b.x; }

// A colour's terms of the within-class scatter, as the sums add them: its
// rotated coordinates and their squares.
struct ScatterPoint {
  double x, y, z, xx, yy, zz;
};

// The colours k < d whose x[k] is not NaN, sorted by x with equal x in
// increasing k, into pts (space for d points; scratch holds d more);
// returns their number. count[k] is colour k's pixel count. bucket is
// scratch kept between calls.
size_t SortedProjections(int d, const double* x, const uint32_t* count, ColourPoint* pts,
                         ColourPoint* scratch, std::vector<uint32_t>& bucket);
