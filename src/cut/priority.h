// Box priorities: the score by which the split loop picks the next box to
// cut, computed over a box of the cut layout.
#pragma once

#include <cstdint>
#include <vector>

#include "cut/layout.h"
#include "cut/stats.h"

struct PriorityParams {
  int bun;  // measure, 0..5; any other value computes nothing
  int edge; // 4: weight measure 1 by the edge-likeness
  double pw, pw2, bai;
};

// Whether the priority reads a weight per pixel (the layout then keeps the
// pixel indices and their weights).
inline bool WeighsPixels(const PriorityParams& pp) { return pp.bun == 1 && pp.edge == 4; }

// The layout keeps a table of colour products (CutLayout::products) when
// its colours have at least this many pixels each on average (the table then
// takes at most 8 bytes a pixel); the passes over boxes whose colours have at
// least kProductsPixelsPerBoxColour pixels each read their products from it
// instead of working them out pixel by pixel.
inline constexpr int kProductsPixelsPerColour = 8;
inline constexpr int kProductsPixelsPerBoxColour = 3;

// Whether the passes that read the table of products may use the
// processor's AVX2 instructions where it has them (they may by default);
// returns the setting before. The sums are the same bit for bit either way.
bool AllowWidePasses(bool allow);

// The weight of a pixel of edge-likeness w in measure 1.
double PixelWeight(double likeness, const PriorityParams& pp);

// What a box's priority found out about it, kept so that cutting the box
// later need not recompute it (same pixels in the same order, same values).
struct BoxCache {
  bool hasSum = false, hasCov = false;
  Triple sum{};
  double cov[3][3]{};
};

// Priority of box b, with its mean taken as the sum in *cache (which must
// hold one) divided by its pixel count. Writes *priority (0 for an empty box
// and for a bun outside 0..5) and, unless 0 was written for such a box, the
// covariance into *cache; returns 1 when the eigen solver did not converge,
// else 0. Writes only the layout's scratch entries of the box's colours.
int BoxPriority(CutLayout& layout, const BoxSpan& b, const PriorityParams& pp, BoxCache* cache,
                double* priority);

// BoxPriority of count (1 or 2) boxes, b[0] first: the same results, with
// the pixels of both read in one pass. Stops at the first box whose eigen
// solver fails.
int BoxPriorities(CutLayout& layout, const BoxSpan* b, int count, const PriorityParams& pp,
                  BoxCache* const* cache, double* const* priority);

// Covariance of box b about `mean`, its pixels added in pixel order.
void BoxCovariance(const CutLayout& layout, const BoxSpan& b, const Triple& mean, double out[3][3]);
