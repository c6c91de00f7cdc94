// Cut thresholds on a box's projections onto its principal axis.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/context.h"
#include "cut/projection_sort.h"

// A projection as the integer the histogram methods count: (p + 0.5)
// truncated toward zero, with a defined result for every double.
int RoundProjection(double p);

// Otsu threshold on the m rounded projections.
int ohtsu(int m, const int* values);
// Median threshold on the m rounded projections; prints "MIN=%d,MED=%d,MAX=%d\n".
int media(int m, const int* values, const RunContext& ctx);

// Sums of one class of points for ohtsu2.
struct ClassStats {
  double sx = 0, sy = 0, sz = 0, sxx = 0, syy = 0, szz = 0;
  int n = 0;
};

// Work space of ohtsu2 that a caller cutting many boxes keeps between calls,
// so that the large buffers are allocated once.
struct Ohtsu2Scratch {
  ProjectionSortScratch sort;
  std::vector<ClassStats> lower;
  std::vector<size_t> at;
  std::vector<double> candidate;
};

// Threshold on the m real projections x (y, z: the coordinates across the
// axis); omh 3 (between-class variance of x) or 4 (within-class scatter in x,
// y, z). Any other omh is a programming error and aborts.
int ohtsu2(int m, const double* x, const double* y, const double* z, int omh,
           Ohtsu2Scratch& scratch);
