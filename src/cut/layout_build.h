// Making the cut layout (cut/layout.h) from the image's colour numbers and
// labels, and the statistics of the whole participating set that the first
// cut starts from.
#pragma once

#include <cstdint>

#include "common/colour_key.h"
#include "cut/layout.h"
#include "cut/priority.h"
#include "cut/stats.h"

// What the first cut needs of the whole participating set before the
// covariance about its mean: the sum of its working values and that mean,
// over n - edgeCount pixels.
struct WholeSet {
  Triple sum{};
  Triple mean{};
};

// The participating colours (in the given order; null: colour-number order)
// with their pixel counts, the participating pixels' run in pixel order and
// the cut's scratch (scratch: n entries, for the run's); with weighted
// priorities the likeness buffer turns into the participating pixels'
// weights, in run order. Shares its passes among `threads` threads. With
// `whole` (and one thread), also writes what WholeSetOfRun would, from the
// pass that writes the run.
void MakeLayout(int n, const ColourW* colours, int ncolours, const uint32_t* order,
                const uint32_t* id, const int16_t* labels, double* likeness,
                const PriorityParams& pp, uint32_t* scratch, int threads, CutLayout* L,
                WholeSet* whole = nullptr, int edgeCount = 0);

// Scratch that only some thresholds read.
void MakeThresholdScratch(int omh, CutLayout* L);

// The whole participating set's sum and mean, read straight from the
// image's pixels: the same terms in the same order as a pass over the
// layout's run, so that they need not wait for the layout. (The image's own
// colour numbers scatter a pass's reads of the colour table more than the
// run's do: the covariance is left to a pass over the run.)
void WholeSetOfPixels(int n, const ColourW* colours, const uint32_t* id, const int16_t* labels,
                      int edgeCount, WholeSet* w);

// The same from the layout's run.
void WholeSetOfRun(const CutLayout& L, int n, int edgeCount, WholeSet* w);
