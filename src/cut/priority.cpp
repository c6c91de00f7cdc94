// Box priorities over a box of the cut layout: largest squared distance, sum
// of powered distances (optionally weighted by edge-likeness), largest
// variance and the spread of the projections on the principal axis.
//
// The sums (covariance and measure 1) add one term per pixel in pixel order.
// A pixel's centred colour, products and squared distance are worked out as
// it is added, from its colour's working values, which the pass reads
// anyway; only a power other than 0 and 1 is worked out once per colour.
// The two boxes a cut makes are summed in one pass, pixel by pixel side by
// side, so that their chains of additions overlap; pairs of sums travel in
// two-lane vectors, each lane an ordinary double addition. The maxima and
// minima do not depend on the order and are taken over the colours.
#include "cut/priority.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "cut/side_work.h"

namespace {

typedef double v2d __attribute__((vector_size(16)));

// Start values of the projection range of measures 4 and 5. Every pixel of a
// box of modest scale replaces them; projections beyond them (scales past
// 1e65) leave them standing, and the range with them.
constexpr double kRangeMaxStart = -9.99e65;
constexpr double kRangeMinStart = 9.99e65;
// How many pixels ahead the passes ask for a colour's values.
constexpr int kPrefetchAhead = 16;

// pow, skipping the call for the exponents that the defaults use: x^1 is x
// (pow's error is far below half an ulp, so it returns a representable
// result exactly) and x^0 is 1 for every x.
inline double Power(double x, double e) {
  if (e == 1) return x;
  if (e == 0) return 1;
  return std::pow(x, e);
}

inline double SquaredDistance(const ColourW& w, const Triple& mu) {
  const double d1 = w.w1 - mu[0], d2 = w.w2 - mu[1], d3 = w.w3 - mu[2];
  return (d1 * d1 + d2 * d2) + d3 * d3;
}

// The term a pixel adds to measure 1: none (other measures), its squared
// distance (exponent 1), 1 (exponent 0), or its colour's power from a table.
enum class Term { kNone, kSquare, kOne, kTable };

// One box's pass: what it reads and what it sums (each sum written once, at
// the end of the loop that makes it).
struct Pass {
  const uint32_t* run;
  const double* weight; // of the box's pixels, in run order
  int pixels;
  v2d mu12;
  double mu3;
  const double* term; // by colour number, for Term::kTable
  double s11 = 0, s12 = 0, s13 = 0, s22 = 0, s23 = 0, s33 = 0, sum = 0;
};

// Running sums of one pass, pairs in vector lanes.
struct Acc {
  v2d s11s12{0, 0}, s13s22{0, 0}, s23s33{0, 0};
  double sum = 0;
};

// A colour's centred products about a mean, pairs in vector lanes.
struct Products {
  v2d pa, pb, pc; // d1*d1, d1*d2 | d1*d3, d2*d2 | d2*d3, d3*d3
  double Square() const { return (pa[0] + pb[1]) + pc[1]; }
};

inline Products ProductsOf(const ColourW& w, v2d mu12, double mu3) {
  const v2d d12 = v2d{w.w1, w.w2} - mu12; // d1, d2
  const double d3 = w.w3 - mu3;
  return {v2d{d12[0], d12[0]} * d12, v2d{d12[0], d12[1]} * v2d{d3, d12[1]},
          v2d{d12[1], d3} * v2d{d3, d3}};
}

inline v2d Lanes(const double* p) {
  v2d v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A pixel's terms, worked out from its colour's working values (kTabled
// false) or read from the layout's table of the colour's products.
template <Term kTerm, bool kWeighted, bool kTabled>
inline void AddPixel(const CutLayout& L, const Pass& p, Acc& a, int j) {
  const uint32_t colour = p.run[j];
  Products q;
  double square = 0;
  if constexpr (kTabled) {
    const double* t = L.products[colour].p;
    q = {Lanes(t), Lanes(t + 2), Lanes(t + 4)};
    if constexpr (kTerm == Term::kSquare) square = t[6];
  } else {
    q = ProductsOf(L.w[colour], p.mu12, p.mu3);
    if constexpr (kTerm == Term::kSquare) square = q.Square();
  }
  a.s11s12 += q.pa;
  a.s13s22 += q.pb;
  a.s23s33 += q.pc;
  if constexpr (kTerm != Term::kNone) {
    double t;
    if constexpr (kTerm == Term::kSquare)
      t = square;
    else if constexpr (kTerm == Term::kOne)
      t = 1;
    else
      t = p.term[colour];
    if constexpr (kWeighted) t = t * p.weight[j];
    a.sum += t;
  }
}

template <bool kTabled>
inline void Prefetch(const CutLayout& L, const Pass& p, int j) {
  if (j + kPrefetchAhead >= p.pixels) return;
  const uint32_t colour = p.run[j + kPrefetchAhead];
  if constexpr (kTabled)
    __builtin_prefetch(&L.products[colour]);
  else
    __builtin_prefetch(&L.w[colour]);
}

void Store(const Acc& a, Pass& p) {
  p.s11 = a.s11s12[0], p.s12 = a.s11s12[1];
  p.s13 = a.s13s22[0], p.s22 = a.s13s22[1];
  p.s23 = a.s23s33[0], p.s33 = a.s23s33[1];
  p.sum = a.sum;
}

// The passes of `count` (1 or 2) boxes, side by side.
template <Term kTerm, bool kWeighted, bool kTabled>
void RunPasses(const CutLayout& L, Pass* p, int count) {
  Acc a[2];
  int j = 0;
  if (count == 2)
    for (const int both = std::min(p[0].pixels, p[1].pixels); j < both; ++j) {
      Prefetch<kTabled>(L, p[0], j), Prefetch<kTabled>(L, p[1], j);
      AddPixel<kTerm, kWeighted, kTabled>(L, p[0], a[0], j);
      AddPixel<kTerm, kWeighted, kTabled>(L, p[1], a[1], j);
    }
  for (int b = 0; b < count; ++b) {
    for (int i = j; i < p[b].pixels; ++i) {
      Prefetch<kTabled>(L, p[b], i);
      AddPixel<kTerm, kWeighted, kTabled>(L, p[b], a[b], i);
    }
    Store(a[b], p[b]);
  }
}

#if defined(__x86_64__) || defined(__i386__)
#define QUORVANE_WIDE_PASSES 1

// RunPasses reading the table of products, unweighted, for measure 1 with
// the squared distance as its term (the default) or for no measure, with a
// colour's table entry in two vectors of AVX registers: (s11, s12, s13,
// s22) and (s23, s33, term, spare). Each lane adds what the plain pass adds
// to that sum, in the same order; the spare lane's sum is not read.
template <Term kTerm>
__attribute__((target("avx2"))) void RunTabledPassesWide(const CutLayout& L, Pass* p, int count) {
  static_assert(kTerm == Term::kNone || kTerm == Term::kSquare);
  __m256d a[2] = {_mm256_setzero_pd(), _mm256_setzero_pd()};
  __m256d b[2] = {_mm256_setzero_pd(), _mm256_setzero_pd()};
  auto add = [&](int box, int j) __attribute__((always_inline, target("avx2"))) {
    const double* t = L.products[p[box].run[j]].p;
    a[box] = _mm256_add_pd(a[box], _mm256_loadu_pd(t));
    b[box] = _mm256_add_pd(b[box], _mm256_loadu_pd(t + 4));
  };
  int j = 0;
  if (count == 2)
    for (const int both = std::min(p[0].pixels, p[1].pixels); j < both; ++j) {
      Prefetch<true>(L, p[0], j), Prefetch<true>(L, p[1], j);
      add(0, j);
      add(1, j);
    }
  for (int box = 0; box < count; ++box) {
    for (int i = j; i < p[box].pixels; ++i) {
      Prefetch<true>(L, p[box], i);
      add(box, i);
    }
    alignas(32) double s[8];
    _mm256_store_pd(s, a[box]);
    _mm256_store_pd(s + 4, b[box]);
    p[box].s11 = s[0], p[box].s12 = s[1], p[box].s13 = s[2], p[box].s22 = s[3];
    p[box].s23 = s[4], p[box].s33 = s[5];
    p[box].sum = kTerm == Term::kSquare ? s[6] : 0;
  }
}
#endif

std::atomic<bool> widePassesAllowed{true};

bool UseWidePasses() {
#ifdef QUORVANE_WIDE_PASSES
  static const bool has = __builtin_cpu_supports("avx2");
  return has && widePassesAllowed.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

// A piece of a pass, for boxes large enough to spread over threads: two of
// the products (pieces 0, 1, 2) or measure 1's terms (piece 3). Each adds the
// same terms in the same order as the whole pass.
template <Term kTerm, bool kWeighted>
void RunPiece(const CutLayout& L, Pass& p, int piece) {
  const ColourW* W = L.w;
  const double m1 = p.mu12[0], m2 = p.mu12[1], m3 = p.mu3;
  double a = 0, b = 0;
  for (int j = 0; j < p.pixels; ++j) {
    Prefetch<false>(L, p, j);
    const uint32_t colour = p.run[j];
    const ColourW& w = W[colour];
    const double d1 = w.w1 - m1, d2 = w.w2 - m2, d3 = w.w3 - m3;
    if (piece == 0) {
      a += d1 * d1, b += d1 * d2;
    } else if (piece == 1) {
      a += d1 * d3, b += d2 * d2;
    } else if (piece == 2) {
      a += d2 * d3, b += d3 * d3;
    } else if constexpr (kTerm != Term::kNone) {
      double t;
      if constexpr (kTerm == Term::kSquare)
        t = (d1 * d1 + d2 * d2) + d3 * d3;
      else if constexpr (kTerm == Term::kOne)
        t = 1;
      else
        t = p.term[colour];
      if constexpr (kWeighted) t = t * p.weight[j];
      a += t;
    }
  }
  if (piece == 0) p.s11 = a, p.s12 = b;
  if (piece == 1) p.s13 = a, p.s22 = b;
  if (piece == 2) p.s23 = a, p.s33 = b;
  if (piece == 3) p.sum = a;
}

// The sums of `count` boxes: in one pass side by side, or, when one of them
// is large and other threads may help, two boxes each in its own pass, or
// each box in pieces. A pass's chains of additions are as fast as a piece's
// two, so pieces pay only where there is no second box to share the work
// with, or where there are threads for every piece of both: each piece
// reads the whole run again, but the pieces of a box end sooner than its
// whole pass.
template <Term kTerm, bool kWeighted, bool kTabled>
void SumPasses(const CutLayout& L, Pass* p, int count) {
  int largest = 0;
  for (int b = 0; b < count; ++b) largest = std::max(largest, p[b].pixels);
  if (!WorthSharing(L.spread, largest)) {
#ifdef QUORVANE_WIDE_PASSES
    if constexpr (kTabled && !kWeighted && (kTerm == Term::kNone || kTerm == Term::kSquare))
      if (UseWidePasses()) return RunTabledPassesWide<kTerm>(L, p, count);
#endif
    return RunPasses<kTerm, kWeighted, kTabled>(L, p, count);
  }
  const int per = kTerm == Term::kNone ? 3 : 4;
  if (count == 2 && IdleThreads(L.spread) < per * count - 1) {
    auto whole = [&](int i) { RunPasses<kTerm, kWeighted, kTabled>(L, p + i, 1); };
    Spread(L.spread, 2, whole);
    return;
  }
  auto piece = [&](int i) { RunPiece<kTerm, kWeighted>(L, p[i / per], i % per); };
  Spread(L.spread, per * count, piece);
}

template <Term kTerm>
void RunPassesWeighing(const CutLayout& L, bool weighted, bool tabled, Pass* p, int count) {
  if (tabled) {
    if (weighted)
      SumPasses<kTerm, true, true>(L, p, count);
    else
      SumPasses<kTerm, false, true>(L, p, count);
  } else {
    if (weighted)
      SumPasses<kTerm, true, false>(L, p, count);
    else
      SumPasses<kTerm, false, false>(L, p, count);
  }
}

void CovarianceOf(const Pass& p, double out[3][3]) {
  CovarianceAccumulator cov;
  cov.s11 = p.s11, cov.s12 = p.s12, cov.s13 = p.s13;
  cov.s22 = p.s22, cov.s23 = p.s23, cov.s33 = p.s33;
  cov.m = p.pixels;
  cov.Write(out);
}

Pass MakePass(const CutLayout& L, const BoxSpan& b, const Triple& mu) {
  Pass p{};
  p.run = RunOf(L, b);
  p.weight = WeightOf(L, b);
  p.pixels = b.pixels;
  p.mu12 = v2d{mu[0], mu[1]};
  p.mu3 = mu[2];
  p.term = L.term.data();
  return p;
}

// Measure 1's term kind for exponent e.
Term TermFor(double e) { return e == 1 ? Term::kSquare : e == 0 ? Term::kOne : Term::kTable; }

// Fills the covariance sums (and measure 1's sum) of the `count` boxes,
// reading the table of products when `tabled`.
void SumBoxes(const CutLayout& L, Pass* p, int count, bool measure1, bool tabled,
              const PriorityParams& pp) {
  if (!measure1) return RunPassesWeighing<Term::kNone>(L, false, tabled, p, count);
  const bool weighted = WeighsPixels(pp);
  switch (TermFor(0.5 * pp.pw)) {
    case Term::kSquare: return RunPassesWeighing<Term::kSquare>(L, weighted, tabled, p, count);
    case Term::kOne: return RunPassesWeighing<Term::kOne>(L, weighted, tabled, p, count);
    default: return RunPassesWeighing<Term::kTable>(L, weighted, tabled, p, count);
  }
}

// Whether the passes over these boxes read the table of products: the
// layout keeps one and their colours have pixels enough to pay for it.
bool Tabled(const CutLayout& L, const BoxSpan* b, int count) {
  int64_t pixels = 0, colours = 0;
  for (int i = 0; i < count; ++i) pixels += b[i].pixels, colours += b[i].colours;
  return !L.products.empty() && pixels >= kProductsPixelsPerBoxColour * colours;
}

// The products of box b's colours about mu, into the table.
void FillProducts(CutLayout& L, const BoxSpan& b, const Triple& mu) {
  const v2d mu12{mu[0], mu[1]};
  const uint32_t* colours = L.colours.data() + b.list;
  for (int k = 0; k < b.colours; ++k) {
    if (k + kPrefetchAhead < b.colours) {
      __builtin_prefetch(&L.w[colours[k + kPrefetchAhead]]);
      __builtin_prefetch(&L.products[colours[k + kPrefetchAhead]]);
    }
    const Products q = ProductsOf(L.w[colours[k]], mu12, mu[2]);
    double* t = L.products[colours[k]].p;
    std::memcpy(t, &q.pa, sizeof q.pa);
    std::memcpy(t + 2, &q.pb, sizeof q.pb);
    std::memcpy(t + 4, &q.pc, sizeof q.pc);
    t[6] = q.Square();
    t[7] = 0; // the spare lane of the vector passes
  }
}

// What a box needs before its pass: its mean, for measure 0 the largest
// squared distance of its colours, for measure 1 with a general exponent the
// power of each colour (in the layout's term, by colour number).
struct Prepared {
  bool active = false;
  Triple mu{};
  double largest = 0;
};

Prepared Prepare(CutLayout& L, const BoxSpan& b, const PriorityParams& pp, const BoxCache& cache) {
  Prepared r;
  if (b.pixels == 0 || pp.bun < 0 || pp.bun > 5) return r;
  r.active = true;
  const double dc = b.pixels;
  r.mu = {cache.sum[0] / dc, cache.sum[1] / dc, cache.sum[2] / dc};
  const double e = 0.5 * pp.pw;
  const bool table = pp.bun == 1 && TermFor(e) == Term::kTable;
  for (int k = 0; k < b.colours && (pp.bun == 0 || table); ++k) {
    const uint32_t colour = L.colours[b.list + k];
    const double sq = SquaredDistance(L.w[colour], r.mu);
    if (sq > r.largest) r.largest = sq;
    if (table) L.term[colour] = Power(sq, e);
  }
  return r;
}

// The priority of a box whose pass has run; fills its cache's covariance.
int Finish(const CutLayout& L, const BoxSpan& b, const PriorityParams& pp, const Prepared& prep,
           const Pass& pass, BoxCache* cache, double* priority) {
  *priority = 0;
  if (!prep.active) return 0;
  const double dc = b.pixels;
  const Triple& mu = prep.mu;
  CovarianceOf(pass, cache->cov);
  cache->hasCov = true;
  if (pp.bun == 0 || pp.bun == 1) {
    *priority = pp.bun == 0 ? prep.largest : pass.sum;
    return 0;
  }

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
  for (int k = 0; k < b.colours; ++k) {
    const ColourW& w = L.w[L.colours[b.list + k]];
    double p = ProjectInFrame(f, w.w1 - mu[0], w.w2 - mu[1], w.w3 - mu[2]);
    if (p > mx) mx = p;
    if (p < mn) mn = p;
  }
  double range = mx - mn;
  *priority = pp.bun == 4 ? range : range * dc;
  return 0;
}

} // namespace

double PixelWeight(double likeness, const PriorityParams& pp) {
  return Power((255 - std::min(255.0, pp.bai * likeness)) / 255, pp.pw2);
}

void BoxCovariance(const CutLayout& layout, const BoxSpan& b, const Triple& mean,
                   double out[3][3]) {
  Pass p = MakePass(layout, b, mean);
  RunPassesWeighing<Term::kNone>(layout, false, false, &p, 1);
  CovarianceOf(p, out);
}

int BoxPriorities(CutLayout& layout, const BoxSpan* b, int count, const PriorityParams& pp,
                  BoxCache* const* cache, double* const* priority) {
  Prepared prep[2];
  Pass pass[2];
  int active = 0;
  const bool tabled = Tabled(layout, b, count);
  for (int i = 0; i < count; ++i) {
    prep[i] = Prepare(layout, b[i], pp, *cache[i]);
    if (!prep[i].active) continue;
    if (tabled) FillProducts(layout, b[i], prep[i].mu);
    pass[active++] = MakePass(layout, b[i], prep[i].mu);
  }
  SumBoxes(layout, pass, active, pp.bun == 1, tabled, pp);
  for (int i = 0, a = 0; i < count; ++i) {
    const Pass& p = prep[i].active ? pass[a++] : Pass{};
    if (Finish(layout, b[i], pp, prep[i], p, cache[i], priority[i]) > 0) return 1;
  }
  return 0;
}

int BoxPriority(CutLayout& layout, const BoxSpan& b, const PriorityParams& pp, BoxCache* cache,
                double* priority) {
  return BoxPriorities(layout, &b, 1, pp, &cache, &priority);
}

bool AllowWidePasses(bool allow) { return widePassesAllowed.exchange(allow); }
