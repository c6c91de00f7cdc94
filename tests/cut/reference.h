// Straightforward versions of the cut routines, written as plainly as the
// algorithm reads: every box routine scans the whole label map, every
// threshold walks every integer bin or candidate, every rotation works its
// frame out afresh. The library's fast routines must reproduce them bit for
// bit. Inputs must be finite and modestly spread (the loops run over the
// whole integer range of the projections).
#pragma once

#include <cstdint>

#include "common/context.h"
#include "cut/split.h"
#include "cut/stats.h"

namespace ref {

// Sums and covariances of the pixels whose label equals (or differs from)
// value, scanning i = 0..n-1.
Triple SumEquals(int n, const int16_t* labels, int16_t value, const double* p1, const double* p2,
                 const double* p3);
Triple SumNotEquals(int n, const int16_t* labels, int16_t value, const double* p1, const double* p2,
                    const double* p3);
void JacobiSetupEquals(int n, const int16_t* labels, int16_t value, const double* p1,
                       const double* p2, const double* p3, const Triple& mean, double out[3][3]);
void JacobiSetupNotEquals(int n, const int16_t* labels, int16_t value, const double* p1,
                          const double* p2, const double* p3, const Triple& mean, double out[3][3]);

// Rotated coordinates of colour (a, b, c) in the frame whose first axis is
// `axis`, from Rodrigues' formula; for every pixel, or only those labelled
// value (the other outputs are left as they are).
void kaiten_one(const double* axis, double a, double b, double c, double* o1, double* o2,
                double* o3);
void kaiten(int n, const double* axis, const double* x1, const double* x2, const double* x3,
            double* o1, double* o2, double* o3);
void kaitenEquals(int n, const double* axis, const double* x1, const double* x2, const double* x3,
                  const int16_t* labels, int16_t value, double* o1, double* o2, double* o3);

int ohtsu(int m, const int* values);
int media(int m, const int* values, const RunContext& ctx);
// criterion, when given, receives the criterion of the threshold found (its
// start value when no candidate won).
int ohtsu2(int m, const double* x, const double* y, const double* z, int omh,
           double* criterion = nullptr);

// Priority of box L (c pixels, mean mu) scanning all n labels; the six
// planes are scratch of n entries. Returns 1 when the eigen solver failed.
int Priority(int n, const double* W1, const double* W2, const double* W3, const int16_t* labels,
             int16_t L, int c, const double mu[3], const double* likeness, int bun, double pw,
             double pw2, double bai, int edge, double* C1, double* C2, double* C3, double* R1,
             double* R2, double* R3, double* priority);

int SplitLoop(int n, const double* W1, const double* W2, const double* W3, int16_t* labels,
              int edgeCount, const double* likeness, int irosuu, int omh, int bun, double pw,
              double pw2, double bai, int edge, BoxRecord* finalList, int* nonEdgeCount,
              const RunContext& ctx);

} // namespace ref
