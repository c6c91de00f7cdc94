// One cut of a box of the cut layout: its principal axis, the projections of
// its colours, the threshold, and the split of its colour list and its run
// into the side that stays and the side that moves, with the sums of both.
#pragma once

#include <vector>

#include "common/context.h"
#include "cut/layout.h"
#include "cut/stats.h"
#include "cut/thresholds.h"

// Buffers of one thread that cuts boxes, kept between cuts so that they are
// allocated once.
struct CutScratch {
  Tally tally;
  Ohtsu2Scratch o2;
};

// Cuts box b, given its sum, the mean taken from it and its covariance, at
// the threshold chosen by omh (the first cut prints the THRESH lines):
// afterwards the box's colour list and its run hold the lower side, then the
// upper side (projection >= threshold), each in its old order. Writes both
// sides' spans and their sums over their pixels in pixel order. A cut that
// moves no pixel, or every pixel, changes nothing in the layout. Touches only
// the entries of the layout that belong to the box. Returns 1 when the eigen
// solver failed, else 0.
int CutBox(CutLayout& layout, const BoxSpan& b, const Triple& sum, const Triple& mean,
           double cov[3][3], int omh, bool first, CutScratch& s, BoxSpan* lower, BoxSpan* upper,
           Triple* sumLower, Triple* sumUpper, const RunContext& ctx);
