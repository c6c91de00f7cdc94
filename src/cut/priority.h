// Box priorities: the score by which the split loop picks the next box to
// cut, computed over a box's pixel list.
#pragma once

#include <cstdint>

#include "cut/stats.h"

struct PriorityParams {
  int bun;  // measure, 0..5; any other value computes nothing
  int edge; // 4: weight measure 1 by the edge-likeness
  double pw, pw2, bai;
  const double* likeness; // per pixel, read only when edge is 4
};

// What a box's priority found out about it, kept so that cutting the box
// later need not recompute it (same pixels in the same order, same values).
struct BoxCache {
  bool hasSum = false, hasCov = false;
  Triple sum{};
  double cov[3][3]{};
};

// Priority of the box of c pixels idx[0..c-1] (increasing pixel order), with
// its mean taken as its sum divided by c (the sum is taken from *cache when
// it holds one). Writes *priority (0 for an empty box and for a bun outside
// 0..5) and fills *cache; returns 1 when the eigen solver did not converge,
// else 0.
int BoxPriority(int c, const int32_t* idx, const double* W1, const double* W2, const double* W3,
                const PriorityParams& pp, BoxCache* cache, double* priority);
