// Box priorities over a box's pixel list: largest squared distance, sum of
// powered distances (optionally weighted by edge-likeness), largest variance
// and the spread of the projections on the principal axis.
#include "cut/priority.h"

#include <algorithm>
#include <cmath>

namespace {

// Start values of the projection range of measures 4 and 5. Every pixel of a
// box of modest scale replaces them; projections beyond them (scales past
// 1e65) leave them standing, and the range with them.
constexpr double kRangeMaxStart = -9.99e65;
constexpr double kRangeMinStart = 9.99e65;

// pow, skipping the call for the exponents that the defaults use: x^1 is x
// (pow's error is far below half an ulp, so it returns a representable
// result exactly) and x^0 is 1 for every x.
inline double Power(double x, double e) {
  if (e == 1) return x;
  if (e == 0) return 1;
  return std::pow(x, e);
}

double SquaredDistance(const Triple& mu, double a, double b, double c) {
  double d1 = a - mu[0], d2 = b - mu[1], d3 = c - mu[2];
  return (d1 * d1 + d2 * d2) + d3 * d3;
}

} // namespace

int BoxPriority(int c, const int32_t* idx, const double* W1, const double* W2, const double* W3,
                const PriorityParams& pp, BoxCache* cache, double* priority) {
  *priority = 0;
  if (c == 0 || pp.bun < 0 || pp.bun > 5) return 0;

  if (!cache->hasSum) {
    cache->sum = SumList(c, idx, W1, W2, W3);
    cache->hasSum = true;
  }
  double dc = c;
  Triple mu = {cache->sum[0] / dc, cache->sum[1] / dc, cache->sum[2] / dc};

  if (pp.bun == 0 || pp.bun == 1) {
    // The pass over the box also gathers its covariance for a later cut.
    CovarianceAccumulator cov;
    double best = 0, sum = 0, e = 0.5 * pp.pw;
    bool weighted = pp.edge == 4;
    for (int j = 0; j < c; ++j) {
      int32_t i = idx[j];
      cov.Add(mu, W1[i], W2[i], W3[i]);
      double d2 = SquaredDistance(mu, W1[i], W2[i], W3[i]);
      if (pp.bun == 0) {
        if (d2 > best) best = d2;
        continue;
      }
      double term = Power(d2, e);
      if (weighted)
        term = term * Power((255 - std::min(255.0, pp.bai * pp.likeness[i])) / 255, pp.pw2);
      sum += term;
    }
    cov.Write(cache->cov);
    cache->hasCov = true;
    *priority = pp.bun == 0 ? best : sum;
    return 0;
  }

  JacobiSetupList(c, idx, W1, W2, W3, mu, cache->cov);
  cache->hasCov = true;
  double cov[3][3];
  std::copy(&cache->cov[0][0], &cache->cov[0][0] + 9, &cov[0][0]);
  double axis[3], lambda;
  if (PrincipalAxis(cov, axis, &lambda) > 0) return 1;
  if (pp.bun == 2) {
    *priority = lambda * dc;
    return 0;
  }
  if (pp.bun == 3) {
    *priority = lambda;
    return 0;
  }

  AxisFrame f = MakeAxisFrame(axis);
  double mx = kRangeMaxStart, mn = kRangeMinStart;
  for (int j = 0; j < c; ++j) {
    int32_t i = idx[j];
    double p = ProjectInFrame(f, W1[i] - mu[0], W2[i] - mu[1], W3[i] - mu[2]);
    if (p > mx) mx = p;
    if (p < mn) mn = p;
  }
  double range = mx - mn;
  *priority = pp.bun == 4 ? range : range * dc;
  return 0;
}
