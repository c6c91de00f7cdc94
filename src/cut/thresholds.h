// Cut thresholds on a box's projections onto its principal axis.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A projection as the integer the histogram methods count: (p + 0.5)
// truncated toward zero, with a defined result for every double.
int RoundProjection(double p);

// Otsu threshold on the m rounded projections.
int ohtsu(int m, const int* values);
// Median threshold on the m rounded projections; prints "MIN=%d,MED=%d,MAX=%d\n".
int media(int m, const int* values);
// Threshold on the real projections x (y, z: the coordinates across the axis);
// omh 3 (between-class variance of x) or 4 (within-class scatter in x, y, z).
int ohtsu2(int m, const double* x, const double* y, const double* z, int omh);

// One point in the rotated frame; ordered by its first component only.
struct XYZ_t {
  double x, y, z;
};
bool operator<(const XYZ_t& a, const XYZ_t& b);
XYZ_t operator-(const XYZ_t& a, const XYZ_t& b);
XYZ_t operator*(const XYZ_t& a, const XYZ_t& b);
XYZ_t operator/(const XYZ_t& a, double d);

// Sums of one class of points for ohtsu2.
struct ClassStats {
  double sx = 0, sy = 0, sz = 0, sxx = 0, syy = 0, szz = 0;
  int n = 0;
};

// Work space of ohtsu2 that a caller cutting many boxes keeps between calls,
// so that the large buffers are allocated once.
struct Ohtsu2Scratch {
  std::vector<XYZ_t> pts, tmp;
  std::vector<uint32_t> bucket;
  std::vector<ClassStats> lower;
  std::vector<size_t> at;
  std::vector<double> candidate;
};
int ohtsu2(int m, const double* x, const double* y, const double* z, int omh,
           Ohtsu2Scratch& scratch);

// The points (x[i], y[i], z[i]) whose x is not NaN, sorted by x with equal x
// in input order, into scratch.pts; returns their number.
size_t SortedProjections(int m, const double* x, const double* y, const double* z,
                         Ohtsu2Scratch& scratch);
