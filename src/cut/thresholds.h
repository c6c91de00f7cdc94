// Cut thresholds on a box's projections onto its principal axis. A box comes
// as its distinct colours, each with a projection and a pixel count: every
// pixel of a colour projects alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/context.h"
#include "cut/projection_sort.h"
#include "cut/side_work.h"

// A projection as the integer the histogram methods count: (p + 0.5)
// truncated toward zero, with a defined result for every double.
int RoundProjection(double p);

// The distinct values of a list, ascending, with how often each occurs.
struct Tally {
  std::vector<int> value;
  std::vector<int> count;
};
// Tally of d values, value[k] occurring count[k] (> 0) times.
void MakeTally(int d, const int* values, const uint32_t* count, Tally* t);

// Otsu threshold on the m rounded projections tallied in t.
int ohtsu(int m, const Tally& t);
// Median threshold on the m rounded projections tallied in t; prints
// "MIN=%d,MED=%d,MAX=%d\n".
int media(int m, const Tally& t, const RunContext& ctx);

// Sums of one class of points for ohtsu2.
struct ClassStats {
  double sx = 0, sy = 0, sz = 0, sxx = 0, syy = 0, szz = 0;
  int n = 0;
};

// A box as ohtsu2 reads it: d colours, by position k: rotated coordinates
// x (the projection), y, z, colour numbers and pixel counts; and the box's
// c pixels in pixel order, as colour numbers. The
// pixels are read only where colours share a projection: the order of their
// y and z sums then follows pixel order. The rest is scratch ohtsu2 writes:
// mark (entries of the box's colour numbers), pts (2d points), points (d
// entries; omh 4 only) and pixelScratch (c entries).
struct BoxPoints {
  int d;
  const double *x, *y, *z;
  const uint32_t* colour;
  const uint32_t* count;
  int c;
  const uint32_t* run;
  int32_t* mark;
  ColourPoint* pts;
  ScatterPoint* points;
  uint32_t* pixelScratch;
  SideWork spread{}; // threads a large box may use
};

// Work space of ohtsu2 that a caller cutting many boxes keeps between calls,
// so that its buffers are allocated once.
struct Ohtsu2Scratch {
  std::vector<uint32_t> bucket;    // of the sort
  std::vector<uint32_t> groupEnd;  // end of each group of equal x in the sorted points
  std::vector<uint32_t> tiedStart; // per shared group: start of its pixels in pixelScratch
  std::vector<uint32_t> fill;
  std::vector<ClassStats> lower, upper;
  std::vector<uint32_t> at;
  std::vector<double> candidate;
  double best = 0; // the criterion of the last threshold found (its start value when none won)
  // Tests: sum colour by colour as groups of any size, also where no two
  // colours share a projection.
  bool plainSweeps = false;
};

// Threshold on the real projections: omh 3 (between-class variance of x) or
// 4 (within-class scatter in x, y, z), on the pixels of the box in the order
// of a stable sort of its pixels by x. Any other omh is a programming error
// and aborts.
int ohtsu2(const BoxPoints& box, int omh, Ohtsu2Scratch& scratch);
