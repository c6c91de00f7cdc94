// Cut thresholds: Otsu and median on rounded projections, and the integer
// threshold on the real projections (between-class variance or within-class
// scatter). All three walk only the distinct values that occur: a run of
// candidates with the same classes has the same criterion, and since a later
// candidate replaces the best only on a strictly better value, only the first
// of a run can win.
//
// The real-valued threshold sums the points of its classes in the order of a
// stable sort of the box's pixels by projection. The pixels of one colour are
// equal points next to each other in that order, so a colour adds its point
// count times over (RepeatedSum makes that cheap); only colours that share a
// projection are interleaved, in pixel order, and those are added pixel by
// pixel.
#include "cut/thresholds.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "common/numeric.h"
#include "cut/repeated_sum.h"

namespace {

// A histogram up to this many bins wider than the list costs less than
// sorting the list; beyond it (huge scales) the list is sorted instead.
constexpr int64_t kHistogramSlack = 65536;
// Every integer up to 2^24 is exact in single precision.
constexpr int64_t kExactFloat = int64_t{1} << 24;
// Start values of the candidate scans of ohtsu2: no between-class variance
// below 0 and no scatter above the largest finite double can win.
constexpr double kNoVariance = 0;
constexpr double kNoScatter = DBL_MAX;
// Up to this many equal points, adding them one by one (six sums side by
// side, the two sweeps overlapping) is cheaper than a colour's six repeated
// sums: some dozens of cycles with the wide jumps, some hundreds without
// (measured with BM_Ohtsu2 on a 20-megapixel photograph's pixel counts: 40
// against 120 takes 7% off with them; 120 is best without, so up to that
// the jumps' stand-in still adds one by one).
constexpr uint32_t kPlainRepeats = 40;
constexpr uint32_t kPlainRepeatsWithoutJumps = 120;
// Boxes of this many colours and more sweep their two sides on two threads.
constexpr int kSideWorkColours = 1 << 15;

// A class's sums while a sweep adds to them, held in locals so that they
// stay in registers.
struct Sums {
  double sx = 0, sy = 0, sz = 0, sxx = 0, syy = 0, szz = 0;
  int n = 0;
  void Add(double x, double y, double z) {
    sx += x;
    sy += y;
    sz += z;
    sxx += x * x;
    syy += y * y;
    szz += z * z;
    ++n;
  }
  // Add(x, y, z) `times` times.
  void AddRepeated(double x, double y, double z, uint32_t times) {
    if (times <= kPlainRepeats) {
      for (uint32_t i = 0; i < times; ++i) Add(x, y, z);
      return;
    }
    double sums[6] = {sx, sy, sz, sxx, syy, szz};
    const double terms[6] = {x, y, z, x * x, y * y, z * z};
    RepeatedSums<6>(sums, terms, times);
    sx = sums[0], sy = sums[1], sz = sums[2], sxx = sums[3], syy = sums[4], szz = sums[5];
    n += static_cast<int>(times);
  }
  ClassStats Stats() const { return {sx, sy, sz, sxx, syy, szz, n}; }
};

double Scatter(const ClassStats& s) {
  double dn = s.n;
  double mx = s.sx / dn, my = s.sy / dn, mz = s.sz / dn;
  return dn * (((s.sxx / dn - mx * mx) + (s.syy / dn - my * my)) + (s.szz / dn - mz * mz));
}

double BetweenVariance(const ClassStats& l, const ClassStats& u) {
  double d = l.sx / l.n - u.sx / u.n;
  return (d * d) * (static_cast<double>(u.n) * l.n);
}

// The sorted colours in groups of equal projection, and for omh 4 the pixels
// of every group of more than one colour, in pixel order, as indices of
// their points. The points of such a group then carry the group's number
// among them in k.
void GroupSortedColours(const BoxPoints& box, size_t cnt, bool pixelsOfShared, Ohtsu2Scratch& s) {
  ColourPoint* pts = box.pts;
  s.groupEnd.clear();
  for (size_t i = 1; i <= cnt; ++i)
    if (i == cnt || pts[i].x != pts[i - 1].x) s.groupEnd.push_back(static_cast<uint32_t>(i));
  if (!pixelsOfShared || s.groupEnd.size() == cnt) return;

  for (int k = 0; k < box.d; ++k) box.mark[box.colour[k]] = -1;
  s.tiedStart.assign(1, 0);
  for (size_t g = 0, from = 0; g < s.groupEnd.size(); from = s.groupEnd[g++]) {
    if (s.groupEnd[g] - from < 2) continue;
    const uint32_t t = static_cast<uint32_t>(s.tiedStart.size() - 1);
    uint32_t pixels = 0;
    for (size_t i = from; i < s.groupEnd[g]; ++i) {
      box.mark[box.colour[pts[i].k]] = static_cast<int32_t>(i);
      pts[i].k = t;
      pixels += pts[i].count;
    }
    s.tiedStart.push_back(s.tiedStart.back() + pixels);
  }
  s.fill.assign(s.tiedStart.begin(), s.tiedStart.end() - 1);
  for (int j = 0; j < box.c; ++j) {
    const int32_t i = box.mark[box.run[j]];
    if (i >= 0) box.pixelScratch[s.fill[pts[i].k]++] = static_cast<uint32_t>(i);
  }
}

// Adds the points of group g to a class: forward in pixel order (the lower
// classes), else backward (the upper classes, swept from the top).
template <bool kScatter>
inline void AddGroup(Sums& c, size_t g, bool forward, const BoxPoints& box,
                     const Ohtsu2Scratch& s) {
  const ColourPoint* pts = box.pts;
  const uint32_t from = g == 0 ? 0 : s.groupEnd[g - 1], to = s.groupEnd[g];
  if (!kScatter) {
    // Only x is summed, and it is the same for the whole group.
    uint32_t pixels = 0;
    for (uint32_t i = from; i < to; ++i) pixels += pts[i].count;
    c.sx = RepeatedSum(c.sx, pts[from].x, pixels);
    c.n += static_cast<int>(pixels);
    return;
  }
  const ScatterPoint* sp = box.points;
  if (to - from == 1) {
    const ColourPoint& p = pts[from];
    c.AddRepeated(p.x, sp[from].y, sp[from].z, p.count);
    return;
  }
  // Colours sharing x: their pixels, in pixel order, name their points.
  const uint32_t t = pts[from].k;
  const uint32_t* first = box.pixelScratch + s.tiedStart[t];
  const uint32_t* last = box.pixelScratch + s.tiedStart[t + 1];
  if (forward)
    for (const uint32_t* p = first; p != last; ++p) c.Add(pts[*p].x, sp[*p].y, sp[*p].z);
  else
    for (const uint32_t* p = last; p != first;) --p, c.Add(pts[*p].x, sp[*p].y, sp[*p].z);
}

// A class's six sums as three pairs of lanes, (sx, sy), (sz, sxx) and
// (syy, szz): every lane adds as its own double would, and a colour of a few
// pixels adds without a loop whose length the branch predictor cannot guess.
using Pair = double __attribute__((vector_size(16)));
using PairMask = int64_t __attribute__((vector_size(16)));
// Two neighbouring doubles read as a pair.
using PairIn = double __attribute__((vector_size(16), may_alias, aligned(8)));
struct PairSums {
  Pair a{}, b{}, c{};
  int n = 0;
  ClassStats Stats() const { return {a[0], a[1], b[0], b[1], c[0], c[1], n}; }
};

// Pixels a sweep step adds: fewer steps cost more per colour, more steps add
// +0.0 more often (measured on photographs, where most colours have 1 to 3
// pixels).
constexpr uint32_t kStepPixels = 4;
// Masks of the additions of a step, by the pixels left to add up to
// kStepPixels: addition j is made of the point when more than j pixels are
// left, else of +0.0.
struct StepMasks {
  PairMask m[kStepPixels + 1][kStepPixels];
};
constexpr StepMasks MakeStepMasks() {
  StepMasks t{};
  for (uint32_t few = 0; few <= kStepPixels; ++few)
    for (uint32_t j = 0; j < kStepPixels; ++j) t.m[few][j] = PairMask{} - (j < few ? 1 : 0);
  return t;
}
constexpr StepMasks kStepMask = MakeStepMasks();

// A sweep of the scatter adding colour by colour, kStepPixels pixels a step:
// the step adds the colour's point that many times, +0.0 in place of the
// pixels it has not got. A class sum starts at +0.0, so it is never -0.0, and adding
// +0.0 to it leaves every bit as it is. Neither the step nor the move to the
// next colour branches on a pixel count, which the predictor cannot guess.
struct ColourSweep {
  PairSums acc;
  size_t i, b;   // the colour being added; the next candidate (going down: one past it)
  uint32_t left; // pixels of colour i still to add (> 0)
};

inline void AddStep(ColourSweep& w, const ScatterPoint& p) {
  const Pair pa = *reinterpret_cast<const PairIn*>(&p.x);
  const Pair pb = *reinterpret_cast<const PairIn*>(&p.z);
  const Pair pc = *reinterpret_cast<const PairIn*>(&p.yy);
  const uint32_t few = w.left < kStepPixels ? w.left : kStepPixels;
  w.acc.a += pa;
  w.acc.b += pb;
  w.acc.c += pc;
  for (uint32_t j = 1; j < kStepPixels; ++j) {
    const PairMask m = kStepMask.m[few][j];
    w.acc.a += (Pair)((PairMask)pa & m);
    w.acc.b += (Pair)((PairMask)pb & m);
    w.acc.c += (Pair)((PairMask)pc & m);
  }
  w.acc.n += static_cast<int>(few);
}

// The six repeated sums of a colour's point, out of the sweeps' loop, which
// they would crowd; up to the plain limit without the jumps, one by one.
void RepeatedSumsPlain(PairSums& acc, const ScatterPoint& p, uint64_t k) {
  if (k + kStepPixels <= kPlainRepeatsWithoutJumps) {
    const Pair pa = *reinterpret_cast<const PairIn*>(&p.x);
    const Pair pb = *reinterpret_cast<const PairIn*>(&p.z);
    const Pair pc = *reinterpret_cast<const PairIn*>(&p.yy);
    for (uint64_t i = 0; i < k; ++i) acc.a += pa, acc.b += pb, acc.c += pc;
    return;
  }
  double sums[6] = {acc.a[0], acc.a[1], acc.b[0], acc.b[1], acc.c[0], acc.c[1]};
  const double terms[6] = {p.x, p.y, p.z, p.xx, p.yy, p.zz};
  RepeatedSums<6>(sums, terms, k);
  acc.a = Pair{sums[0], sums[1]};
  acc.b = Pair{sums[2], sums[3]};
  acc.c = Pair{sums[4], sums[5]};
}

#ifdef QUORVANE_WIDE_REPEATS
// The same with the six sums in the lanes of one AVX-512 register, kept out
// of memory: a sweep's next colour waits on them. (GCC 12's lane extractions
// start from an "undefined" register that its own warning takes for an
// uninitialised read.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f,avx512dq"))) void RepeatedSumsWide(PairSums& acc,
                                                                  const ScatterPoint& p,
                                                                  uint64_t k) {
  constexpr __mmask8 kSix = 0x3f;
  const __m512d S = _mm512_insertf64x2(
      _mm512_insertf64x2(_mm512_zextpd128_pd512((__m128d)acc.a), (__m128d)acc.b, 1), (__m128d)acc.c,
      2);
  // x, y, z, xx, yy, zz: the order of the sums.
  const __m512d V = _mm512_maskz_loadu_pd(kSix, &p.x);
  __mmask8 made;
  __m512d R = repeated_sum_detail::JumpLanes(S, V, k, kSix, &made);
  if (made != kSix) [[unlikely]] {
    alignas(64) double sums[8], terms[8];
    _mm512_store_pd(sums, R);
    _mm512_store_pd(terms, V);
    for (int i = 0; i < 6; ++i)
      if (!(made >> i & 1)) sums[i] = RepeatedSum(sums[i], terms[i], k);
    R = _mm512_load_pd(sums);
  }
  acc.a = (Pair)_mm512_castpd512_pd128(R);
  acc.b = (Pair)_mm512_extractf64x2_pd(R, 1);
  acc.c = (Pair)_mm512_extractf64x2_pd(R, 2);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// The repeated sums the sweeps call, with the jumps where they may be used.
// The sums go in and out by value: a sweep whose sums had their address
// taken would keep them in memory, not in registers.
[[gnu::noinline]] PairSums ColdRepeatedSums(PairSums acc, const ScatterPoint& p, uint64_t k) {
#ifdef QUORVANE_WIDE_REPEATS
  if (repeated_sum_detail::WideJumpsIfAny()) {
    RepeatedSumsWide(acc, p, k);
    return acc;
  }
#endif
  RepeatedSumsPlain(acc, p, k);
  return acc;
}

// Colour i, of `pixels` pixels, taken up. Past the plain limit all but the
// pixels of one step are added at once as repeated sums (the same additions
// of the same point, so the same bits); the step adds the rest.
inline void StartColour(ColourSweep& w, size_t i, const ScatterPoint& p, uint32_t pixels) {
  w.i = i;
  w.left = pixels;
  if (pixels <= kPlainRepeats) [[likely]]
    return;
  const uint32_t k = pixels - kStepPixels;
  w.acc = ColdRepeatedSums(w.acc, p, k);
  w.acc.n += static_cast<int>(k);
  w.left = kStepPixels;
}

// The lower classes summed from the bottom group up and the upper ones from
// the top group down: two independent sweeps, on two threads for a large box
// when a thread is idle (each with its state on its own thread), else step by
// step side by side so that their chains of additions overlap: one thread
// running them one after the other would wait on each chain in turn. W says
// how a sweep steps.
template <typename W>
void SweepBoth(const BoxPoints& box, W& w) {
  if (box.d >= kSideWorkColours && IdleThreads(box.spread) > 0) {
    auto sweep = [&](int which) {
      if (which == 0)
        for (auto u = w.StartUp(); !w.UpDone(u);) w.StepUp(u);
      else
        for (auto d = w.StartDown(); !w.DownDone(d);) w.StepDown(d);
    };
    Spread(box.spread, 2, sweep);
    return;
  }
  auto u = w.StartUp();
  auto d = w.StartDown();
  while (!w.UpDone(u) && !w.DownDone(d)) w.StepUp(u), w.StepDown(d);
  while (!w.UpDone(u)) w.StepUp(u);
  while (!w.DownDone(d)) w.StepDown(d);
}

// Sweeps over groups of any size.
template <bool kScatter>
struct GroupSweeps {
  const BoxPoints& box;
  Ohtsu2Scratch& s;
  size_t count;
  struct Up {
    Sums acc;
    size_t g, b; // the next group and candidate
  };
  struct Down {
    Sums acc;
    size_t g, b; // one past the next group and candidate
  };
  Up StartUp() const { return {{}, 0, 0}; }
  Down StartDown() const { return {{}, s.groupEnd.size(), count}; }
  void StepUp(Up& u) {
    AddGroup<kScatter>(u.acc, u.g, true, box, s);
    if (s.at[u.b] == u.g + 1) s.lower[u.b++] = u.acc.Stats();
    ++u.g;
  }
  void StepDown(Down& d) {
    --d.g;
    AddGroup<kScatter>(d.acc, d.g, false, box, s);
    if (s.at[d.b - 1] == d.g) s.upper[--d.b] = d.acc.Stats();
  }
  bool UpDone(const Up& u) const { return u.b >= count; }
  bool DownDone(const Down& d) const { return d.g <= 1 || d.b == 0; }
};

// Sweeps of the scatter where every group is one colour (no two colours
// share a projection), the common case: the group is the sorted point, its
// terms in box.points.
struct ColourSweeps {
  const ColourPoint* pts;
  const ScatterPoint* points;
  const uint32_t* at;
  ClassStats *lower, *upper;
  size_t groups, count;
  using Up = ColourSweep;
  using Down = ColourSweep;
  Up StartUp() const {
    Up u{{}, 0, 0, 0};
    StartColour(u, 0, points[0], pts[0].count);
    return u;
  }
  Down StartDown() const {
    Down d{{}, 0, count, 0};
    StartColour(d, groups - 1, points[groups - 1], pts[groups - 1].count);
    return d;
  }
  // A step up. The next candidate starts above the colour being added
  // (at[b] > i), so it is reached only when a step ends the colour: then the
  // lower class of the candidate is complete, and the next colour is taken
  // up (a move chosen by a condition, not by a branch).
  void StepUp(Up& u) const {
    AddStep(u, points[u.i]);
    const size_t next = u.i + (u.left <= kStepPixels);
    if (at[u.b] == next) lower[u.b++] = u.acc.Stats();
    const uint32_t left = next != u.i ? pts[next].count : u.left - kStepPixels;
    StartColour(u, next, points[next], left);
  }
  // A step down. The next candidate starts at or below the colour being
  // added (at[b - 1] <= i); the upper class of a candidate starting at i is
  // complete when a step ends colour i.
  void StepDown(Down& d) const {
    AddStep(d, points[d.i]);
    const size_t next = d.i - (d.left <= kStepPixels);
    if (at[d.b - 1] == next + 1) upper[--d.b] = d.acc.Stats();
    const uint32_t left = next != d.i ? pts[next].count : d.left - kStepPixels;
    StartColour(d, next, points[next], left);
  }
  bool UpDone(const Up& u) const { return u.b >= count; }
  bool DownDone(const Down& d) const { return d.b == 0; }
};

// The candidate scan of ohtsu2 over the groups of the cnt sorted colours:
// kScatter selects the within-class scatter in x, y and z (omh 4), else the
// between-class variance of x (omh 3), which needs only the x sums.
// kDistinct: no two colours share a projection, every colour is a group of
// its own (and s.groupEnd is not read).
template <bool kScatter, bool kDistinct>
int BestCut(const BoxPoints& box, size_t cnt, double lo, Ohtsu2Scratch& s) {
  const ColourPoint* pts = box.pts;
  const size_t groups = kDistinct ? cnt : s.groupEnd.size();
  auto groupX = [&](size_t g) { return kDistinct ? pts[g].x : pts[s.groupEnd[g] - 1].x; };

  // Where candidates start: the smallest integer candidate whose lower class
  // is groups 0..g is max(lo + 1, floor(x of g) + 1), valid when it does not
  // exceed the x of group g + 1. It changes only when a group reaches it, so
  // floor is taken once per integer step.
  s.at.clear();
  s.candidate.clear();
  double next = lo + 1;
  for (size_t g = 0; g + 1 < groups; ++g) {
    const double x = groupX(g);
    if (x >= next) next = std::floor(x) + 1;
    if (next <= groupX(g + 1)) {
      s.at.push_back(static_cast<uint32_t>(g + 1));
      s.candidate.push_back(next);
    }
  }
  const size_t count = s.at.size();
  s.lower.resize(count);
  s.upper.resize(count);

  if constexpr (kDistinct) {
    const ColourSweeps w{pts,    box.points, s.at.data(), s.lower.data(), s.upper.data(),
                         groups, count};
    SweepBoth(box, w);
  } else {
    GroupSweeps<kScatter> w{box, s, count};
    SweepBoth(box, w);
  }

  // The candidates from the top down, so that a later one replaces the best
  // also on an equal value: the result is the first best in increasing
  // order, as a scan upwards keeping only strict improvements would find.
  const double start = kScatter ? kNoScatter : kNoVariance;
  double best = start, threshold = lo;
  for (size_t b = count; b-- > 0;) {
    if (kScatter) {
      double w = Scatter(s.lower[b]) + Scatter(s.upper[b]);
      if (w < start && w <= best) best = w, threshold = s.candidate[b];
    } else {
      double v = BetweenVariance(s.lower[b], s.upper[b]);
      if (v > start && v >= best) best = v, threshold = s.candidate[b];
    }
  }
  s.best = best;
  return TruncToInt32(threshold);
}

} // namespace

int RoundProjection(double p) { return TruncToInt32(p + 0.5); }

void MakeTally(int d, const int* values, const uint32_t* count, Tally* t) {
  t->value.clear();
  t->count.clear();
  if (d <= 0) return;
  int mn = values[0], mx = values[0];
  for (int k = 1; k < d; ++k) {
    mn = std::min(mn, values[k]);
    mx = std::max(mx, values[k]);
  }
  const int64_t bins = int64_t{mx} - mn + 1;
  if (bins <= int64_t{d} + kHistogramSlack) {
    std::vector<int> hist(bins, 0);
    for (int k = 0; k < d; ++k) hist[int64_t{values[k]} - mn] += static_cast<int>(count[k]);
    for (int64_t b = 0; b < bins; ++b)
      if (hist[b] != 0) {
        t->value.push_back(static_cast<int>(mn + b));
        t->count.push_back(hist[b]);
      }
    return;
  }
  std::vector<int> order(d);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return values[a] < values[b]; });
  for (int i = 0; i < d; ++i) {
    const int k = order[i];
    if (i == 0 || values[k] != t->value.back()) {
      t->value.push_back(values[k]);
      t->count.push_back(0);
    }
    t->count.back() += static_cast<int>(count[k]);
  }
}

int ohtsu(int m, const Tally& t) {
  if (m <= 0) return 0;
  size_t d = t.value.size();
  if (d == 1) return t.value[0];

  // Per-bin terms, and for the upper classes their exact integer sums: while
  // the magnitudes left in an upper class add up to at most 2^24, every
  // partial float sum of it is an exact integer, so the float sum equals the
  // integer one and need not be redone bin by bin.
  std::vector<float> term(d);
  std::vector<int64_t> tailSum(d + 1, 0), tailAbs(d + 1, 0);
  for (size_t j = d; j-- > 0;) {
    int64_t prod = int64_t{t.value[j]} * t.count[j];
    term[j] = static_cast<float>(prod);
    tailSum[j] = tailSum[j + 1] + prod;
    tailAbs[j] = tailAbs[j + 1] + (prod < 0 ? -prod : prod);
  }

  float best = 0;
  int threshold = t.value[0];
  float sumL = 0;
  int nL = 0;
  for (size_t j = 0; j + 1 < d; ++j) {
    sumL += term[j];
    nL += t.count[j];
    int nU = m - nL;
    float sumU;
    if (tailAbs[j + 1] <= kExactFloat) {
      sumU = static_cast<float>(tailSum[j + 1]);
    } else {
      sumU = 0;
      for (size_t k = j + 1; k < d; ++k) sumU += term[k];
    }
    float meanL = sumL / static_cast<float>(nL);
    float meanU = sumU / static_cast<float>(nU);
    float diff = meanL - meanU;
    float c = (static_cast<float>(nL) * static_cast<float>(nU)) * (diff * diff);
    if (c > best) {
      best = c;
      threshold = t.value[j] + 1; // the first value of the upper class
    }
  }
  return threshold;
}

int media(int m, const Tally& t, const RunContext& ctx) {
  if (m <= 0) {
    Print(ctx.console, Channel::out, "MIN=%d,MED=%d,MAX=%d\n", 0, 0, 0);
    return 0;
  }
  int half = m / 2;
  int a = t.count[0];
  int result = t.value[0];
  if (a <= half) {
    for (size_t j = 1; j < t.value.size(); ++j) {
      a += t.count[j];
      if (a > half) {
        result = t.value[j] - 1; // one below the bin that passes half
        break;
      }
    }
  }
  Print(ctx.console, Channel::out, "MIN=%d,MED=%d,MAX=%d\n", t.value.front(), result,
        t.value.back());
  return result;
}

int ohtsu2(const BoxPoints& box, int omh, Ohtsu2Scratch& scratch) {
  // A programming error, checked in every build type.
  if (omh != 3 && omh != 4) {
    std::fprintf(stderr, "%s:%d: %s: Assertion `omh == 3 || omh == 4' failed.\n", __FILE__,
                 __LINE__, __func__);
    std::abort();
  }

  // A NaN projection is below no bound and at or above none, so it belongs
  // to neither class; leaving it out also keeps the sort well defined.
  scratch.best = omh == 3 ? kNoVariance : kNoScatter;
  size_t cnt = SortedProjections(box.d, box.x, box.count, box.pts, box.pts + box.d, scratch.bucket);
  if (cnt == 0) return 0;
  const double mn = box.pts[0].x;
  const double lo = mn > -1 ? std::trunc(mn) : std::floor(mn);
  if (omh == 3) {
    GroupSortedColours(box, cnt, false, scratch);
    return BestCut<false, false>(box, cnt, lo, scratch);
  }
  // The scatter's terms of every colour, and whether any two colours share
  // a projection.
  ScatterPoint* points = box.points;
  bool distinct = true;
  for (size_t i = 0; i < cnt; ++i) {
    const double x = box.pts[i].x, y = box.y[box.pts[i].k], z = box.z[box.pts[i].k];
    points[i] = {x, y, z, x * x, y * y, z * z};
    distinct &= i == 0 || x != box.pts[i - 1].x;
  }
  if (distinct && !scratch.plainSweeps) return BestCut<true, true>(box, cnt, lo, scratch);
  GroupSortedColours(box, cnt, true, scratch);
  return BestCut<true, false>(box, cnt, lo, scratch);
}
