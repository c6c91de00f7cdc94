// Box priorities over a box of the cut layout: largest squared distance, sum
// of powered distances (optionally weighted by edge-likeness), largest
// variance and the spread of the projections on the principal axis.
//
// A colour's centred values, products, squared distance and powered term are
// the same for all its pixels, so they are worked out once per colour. The
// sums (covariance and measure 1) still add one term per pixel in pixel
// order; the maxima and minima do not depend on the order and are taken over
// the colours.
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

// Fills the per-colour terms of box b about mean mu; returns the largest
// squared distance of its colours (measure 0), from 0.
double ColourTerms(const CutLayout& L, const BoxSpan& b, const Triple& mu, bool powered, double e,
                   PriorityScratch& s) {
  if (s.terms.size() < static_cast<size_t>(b.colours)) s.terms.resize(b.colours);
  double best = 0;
  for (int k = 0; k < b.colours; ++k) {
    const ColourW& w = L.w[b.slot + k];
    const double d1 = w.w1 - mu[0], d2 = w.w2 - mu[1], d3 = w.w3 - mu[2];
    PriorityScratch::Terms& t = s.terms[k];
    t.p11 = d1 * d1;
    t.p12 = d1 * d2;
    t.p13 = d1 * d3;
    t.p22 = d2 * d2;
    t.p23 = d2 * d3;
    t.p33 = d3 * d3;
    const double sq = (d1 * d1 + d2 * d2) + d3 * d3;
    if (sq > best) best = sq;
    t.term = powered ? Power(sq, e) : 0;
  }
  return best;
}

// The covariance sums (and with sumTerms the sum of measure 1) over the
// box's pixels in pixel order; weighted multiplies each pixel's term by its
// weight.
template <bool kTerms, bool kWeighted>
void PixelSums(const CutLayout& L, const BoxSpan& b, const PriorityScratch& s,
               CovarianceAccumulator* cov, double* termSum) {
  const uint32_t* run = L.run.data() + b.run;
  const int32_t* pixel = kWeighted ? L.pixel.data() + b.run : nullptr;
  const PriorityScratch::Terms* terms = s.terms.data() - b.slot;
  double s11 = 0, s12 = 0, s13 = 0, s22 = 0, s23 = 0, s33 = 0, sum = 0;
  for (int j = 0; j < b.pixels; ++j) {
    const PriorityScratch::Terms& t = terms[run[j]];
    s11 += t.p11;
    s12 += t.p12;
    s13 += t.p13;
    s22 += t.p22;
    s23 += t.p23;
    s33 += t.p33;
    if (kTerms) sum += kWeighted ? t.term * L.weight[pixel[j]] : t.term;
  }
  cov->s11 = s11, cov->s12 = s12, cov->s13 = s13;
  cov->s22 = s22, cov->s23 = s23, cov->s33 = s33;
  cov->m = b.pixels;
  *termSum = sum;
}

} // namespace

double PixelWeight(double likeness, const PriorityParams& pp) {
  return Power((255 - std::min(255.0, pp.bai * likeness)) / 255, pp.pw2);
}

void BoxCovariance(const CutLayout& layout, const BoxSpan& b, const Triple& mean,
                   PriorityScratch& scratch, double out[3][3]) {
  ColourTerms(layout, b, mean, false, 0, scratch);
  CovarianceAccumulator cov;
  double unused;
  PixelSums<false, false>(layout, b, scratch, &cov, &unused);
  cov.Write(out);
}

int BoxPriority(const CutLayout& layout, const BoxSpan& b, const PriorityParams& pp,
                PriorityScratch& scratch, BoxCache* cache, double* priority) {
  *priority = 0;
  if (b.pixels == 0 || pp.bun < 0 || pp.bun > 5) return 0;

  double dc = b.pixels;
  Triple mu = {cache->sum[0] / dc, cache->sum[1] / dc, cache->sum[2] / dc};

  // The pass over the box gathers its covariance for a later cut as well.
  const bool measure1 = pp.bun == 1;
  const double best = ColourTerms(layout, b, mu, measure1, 0.5 * pp.pw, scratch);
  CovarianceAccumulator cov;
  double sum = 0;
  if (!measure1)
    PixelSums<false, false>(layout, b, scratch, &cov, &sum);
  else if (WeighsPixels(pp))
    PixelSums<true, true>(layout, b, scratch, &cov, &sum);
  else
    PixelSums<true, false>(layout, b, scratch, &cov, &sum);
  cov.Write(cache->cov);
  cache->hasCov = true;
  if (pp.bun == 0 || pp.bun == 1) {
    *priority = pp.bun == 0 ? best : sum;
    return 0;
  }

  double c3[3][3];
  std::copy(&cache->cov[0][0], &cache->cov[0][0] + 9, &c3[0][0]);
  double axis[3], lambda;
  if (PrincipalAxis(c3, axis, &lambda) > 0) return 1;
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
  for (int k = 0; k < b.colours; ++k) {
    const ColourW& w = layout.w[b.slot + k];
    double p = ProjectInFrame(f, w.w1 - mu[0], w.w2 - mu[1], w.w3 - mu[2]);
    if (p > mx) mx = p;
    if (p < mn) mn = p;
  }
  double range = mx - mn;
  *priority = pp.bun == 4 ? range : range * dc;
  return 0;
}
