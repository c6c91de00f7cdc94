// Straightforward versions of the cut routines, written as plainly as the
// algorithm reads: every box routine scans the whole label map, every
// threshold walks every integer bin or candidate. The library's fast routines
// must reproduce them bit for bit. Inputs must be finite and modestly spread
// (the loops run over the whole integer range of the projections).
#pragma once

#include <cstdint>

#include "cut/split.h"

namespace ref {

int ohtsu(int m, const int* values);
int media(int m, const int* values);
int ohtsu2(int m, const double* x, const double* y, const double* z, int omh);

// Priority of box L (c pixels, mean mu) scanning all n labels; the four
// planes are scratch of n entries. Returns 1 when the eigen solver failed.
int Priority(int n, const double* W1, const double* W2, const double* W3,
             const int16_t* labels, int16_t L, int c, const double mu[3],
             const double* likeness, int bun, double pw, double pw2, double bai,
             int edge, double* C1, double* C2, double* C3, double* R1,
             double* R2, double* R3, double* priority);

int SplitLoop(int n, const double* W1, const double* W2, const double* W3,
              int16_t* labels, int edgeCount, const double* likeness,
              int irosuu, int omh, int bun, int div, double pw, double pw2,
              double bai, int edge, BoxRecord* finalList, int* nonEdgeCount);

} // namespace ref
