// Cut thresholds: rounding of projections, Otsu and median on the rounded
// values, and the threshold on real projections; worked values, then the
// fast routines against the plain whole-range loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "cut/thresholds.h"
#include "reference.h"
#include "support/console_capture.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The library's thresholds on a plain list: every value a colour of its own
// with one pixel, the pixels in list order.
Tally TallyOf(int m, const int* values) {
  std::vector<uint32_t> ones(m, 1);
  Tally t;
  MakeTally(m, values, ones.data(), &t);
  return t;
}
int OhtsuOf(int m, const int* values) { return ohtsu(m, TallyOf(m, values)); }
int MediaOf(int m, const int* values, const RunContext& ctx) {
  return media(m, TallyOf(m, values), ctx);
}
// A box for ohtsu2: d colours with coordinates x, y, z (by position),
// numbered base + k, with counts; its pixels as colour numbers; and the scratch
// ohtsu2 writes.
struct PointsBox {
  std::vector<uint32_t> colour, count, run;
  std::vector<int32_t> mark;
  std::vector<ColourPoint> pts;
  std::vector<ScatterPoint> points;
  std::vector<uint32_t> scratch;
  BoxPoints box;
  PointsBox(int d, const double* x, const double* y, const double* z, std::vector<uint32_t> counts,
            std::vector<uint32_t> pixels, uint32_t base)
      : count(std::move(counts)), run(std::move(pixels)) {
    for (int k = 0; k < d; ++k) colour.push_back(base + static_cast<uint32_t>(k));
    mark.assign(base + d + 1, 0);
    pts.resize(2 * d + 1);
    points.resize(d + 1);
    scratch.resize(run.size() + 1);
    box = {d,
           x,
           y,
           z,
           colour.data(),
           count.data(),
           static_cast<int>(run.size()),
           run.data(),
           mark.data(),
           pts.data(),
           points.data(),
           scratch.data()};
  }
};

int Ohtsu2Once(int m, const double* x, const double* y, const double* z, int omh,
               double* criterion = nullptr) {
  std::vector<uint32_t> run(m);
  for (int i = 0; i < m; ++i) run[i] = static_cast<uint32_t>(i);
  PointsBox p(m, x, y, z, std::vector<uint32_t>(m, 1), run, 0);
  Ohtsu2Scratch scratch;
  const int T = ohtsu2(p.box, omh, scratch);
  if (criterion) *criterion = scratch.best;
  return T;
}

TEST(RoundProjection, TruncatesHalfUpTowardZeroAndSaturates) {
  const struct {
    double p;
    int want;
  } cases[] = {{2.4, 2},          {2.5, 3},        {-0.3, 0},       {-0.5, 0},
               {-1.5, -1},        {-2.7, -2},      {kNaN, 0},       {1e300, INT_MAX},
               {-1e300, INT_MIN}, {kInf, INT_MAX}, {-kInf, INT_MIN}};
  for (const auto& c : cases) EXPECT_EQ(RoundProjection(c.p), c.want) << c.p;
}

TEST(Ohtsu, WorkedValues) {
  const struct {
    std::vector<int> v;
    int want;
  } cases[] = {
      {{0, 0, 1, 9, 10, 10}, 2}, // splits 2..9 tie; the smallest wins
      {{-3, -2, 2, 3}, -1},
      {{4, 4, 4}, 4},
      {{2, 2, 2, 7}, 3},
      {{-100000, -100000, 0, 100000, 100000, 100000}, 1}, // spread far wider than the list
      {{INT_MIN, INT_MAX}, INT_MIN + 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OhtsuOf(static_cast<int>(c.v.size()), c.v.data()), c.want);
  }
  EXPECT_EQ(OhtsuOf(0, nullptr), 0);
}

TEST(Media, WorkedValuesAndItsLine) {
  const struct {
    std::vector<int> v;
    int want;
    const char* line;
  } cases[] = {
      {{0, 0, 1, 9, 10, 10}, 8, "MIN=0,MED=8,MAX=10\n"},
      {{1, 2, 3, 4}, 2, "MIN=1,MED=2,MAX=4\n"},
      {{0, 0, 0, 5}, 0, "MIN=0,MED=0,MAX=5\n"},
      {{-7}, -7, "MIN=-7,MED=-7,MAX=-7\n"},
      {{-100000, -100000, 0, 100000, 100000, 100000}, 99999, "MIN=-100000,MED=99999,MAX=100000\n"},
      {{INT_MAX, INT_MIN}, INT_MAX - 1, "MIN=-2147483648,MED=2147483646,MAX=2147483647\n"},
      {{}, 0, "MIN=0,MED=0,MAX=0\n"},
  };
  for (const auto& c : cases) {
    CapturedConsole out;
    EXPECT_EQ(MediaOf(static_cast<int>(c.v.size()), c.v.data(), RunContext{out.console()}), c.want);
    EXPECT_EQ(out.out, c.line);
    EXPECT_EQ(out.err, "");
  }
}

TEST(Ohtsu2, WorkedValues) {
  const struct {
    std::vector<double> x, y;
    int want3, want4;
  } cases[] = {
      {{-2.5, -2, -1.5, 1.5, 2, 2.5}, {0, 0, 0, 0, 0, 0}, -1, -1},
      {{-0.5, 0.7}, {0, 0}, 0, 0}, // lo truncates to 0: no candidate
      {{-0.5, 1.2, 2.7}, {0, 0, 0}, 1, 1},
      {{-3, -2.6, -0.2, 0.4, 3}, {0, 0, 5, -5, 0}, -2, 0}, // spread across the axis moves the cut
      {{3.25}, {1}, 3, 3},
      {{}, {}, 0, 0},
  };
  for (const auto& c : cases) {
    int m = static_cast<int>(c.x.size());
    std::vector<double> z(m, 0);
    EXPECT_EQ(Ohtsu2Once(m, c.x.data(), c.y.data(), z.data(), 3), c.want3);
    EXPECT_EQ(Ohtsu2Once(m, c.x.data(), c.y.data(), z.data(), 4), c.want4);
  }
}

TEST(Ohtsu2, NonFiniteProjectionsStayDefined) {
  // NaN belongs to neither class; it changes nothing.
  const double x[] = {-2.5, kNaN, -2, -1.5, 1.5, 2, 2.5};
  const double zero[7] = {};
  EXPECT_EQ(Ohtsu2Once(7, x, zero, zero, 3), -1);
  EXPECT_EQ(Ohtsu2Once(7, x, zero, zero, 4), -1);
  const double nans[] = {kNaN, kNaN};
  EXPECT_EQ(Ohtsu2Once(2, nans, zero, zero, 4), 0);
  // Unbounded and astronomically wide spreads end at once, saturated.
  const double inf[] = {-kInf, 0, 1, kInf};
  EXPECT_EQ(Ohtsu2Once(4, inf, zero, zero, 3), INT_MIN);
  const double wide[] = {-1e300, 0.5, 1e300};
  EXPECT_EQ(Ohtsu2Once(3, wide, zero, zero, 3), INT_MIN);
  EXPECT_EQ(Ohtsu2Once(3, wide, zero, zero, 4), INT_MIN);
}

TEST(Ohtsu2DeathTest, OnlyMethodsThreeAndFour) {
  const double x[] = {1, 2};
  EXPECT_DEATH(Ohtsu2Once(2, x, x, x, 2), "omh == 3 \\|\\| omh == 4");
}

// Fast against plain on random lists, with tie-heavy and wide ones.
TEST(ThresholdsFastVsReference, RoundedLists) {
  std::mt19937 rng(42);
  struct Shape {
    int m, lo, hi;
  };
  // The long wide lists push the upper-class sums past exact float range.
  const Shape shapes[] = {{1, -5, 5},     {7, 0, 3},         {50, -3, 3},
                          {400, -60, 60}, {5000, -400, 400}, {30000, -2500, 2500}};
  for (const Shape& s : shapes)
    for (int rep = 0; rep < 4; ++rep) {
      std::uniform_int_distribution<int> d(s.lo, s.hi);
      std::vector<int> v(s.m);
      // Every other list is bimodal, with a gap of empty bins in the middle.
      for (int& x : v) x = rep % 2 ? d(rng) : (d(rng) / 3 + (rng() % 2 ? s.hi : s.lo));
      SCOPED_TRACE("m=" + std::to_string(s.m) + " rep=" + std::to_string(rep));
      EXPECT_EQ(OhtsuOf(s.m, v.data()), ref::ohtsu(s.m, v.data()));
      CapturedConsole a, b;
      EXPECT_EQ(MediaOf(s.m, v.data(), RunContext{a.console()}),
                ref::media(s.m, v.data(), RunContext{b.console()}));
      EXPECT_EQ(a.out, b.out);
    }
}

TEST(ThresholdsFastVsReference, RealProjections) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  for (int rep = 0; rep < 75; ++rep) {
    // Lists from 1024 points on are sorted bucket by bucket.
    int m = rep < 60 ? 1 + static_cast<int>(rng() % 300) : 1024 + static_cast<int>(rng() % 20000);
    std::vector<double> x(m), y(m), z(m);
    for (int i = 0; i < m; ++i) {
      switch (rep % 5) {
        case 0: x[i] = 80 * u(rng) - 40; break;
        case 1: x[i] = 0.5 * static_cast<int>(rng() % 9) - 2; break; // many equal x
        case 2: x[i] = static_cast<int>(rng() % 7) - 3; break;       // on the candidates
        case 3: x[i] = 5.9 * u(rng) - 0.9; break;                    // minimum in (-1, 0)
        case 4: x[i] = 900 * std::pow(u(rng), 8) - 3; break;         // crowded low end
      }
      y[i] = 30 * u(rng) - 15;
      z[i] = 30 * u(rng) - 15;
    }
    for (int omh : {3, 4}) {
      double got, want;
      EXPECT_EQ(Ohtsu2Once(m, x.data(), y.data(), z.data(), omh, &got),
                ref::ohtsu2(m, x.data(), y.data(), z.data(), omh, &want))
          << "rep " << rep << " omh " << omh;
      EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want)) << "rep " << rep;
    }
  }
}

TEST(ThresholdsFastVsReference, RepeatedColoursInPixelOrder) {
  // Pixels of a few dozen colours in scattered order, many colours sharing
  // one projection: the colour routines against the plain ones on the
  // pixels spelled out.
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> u(0, 1);
  for (int rep = 0; rep < 40; ++rep) {
    const int d = 1 + static_cast<int>(rng() % 60);
    std::vector<double> cx(d), cy(d), cz(d);
    std::vector<int> rounded(d);
    for (int k = 0; k < d; ++k) {
      cx[k] = rep % 2 ? 0.5 * static_cast<int>(rng() % 12) - 3 : 40 * u(rng) - 20;
      // Far from 0 the scatter is mostly rounding, so a sum taken in another
      // order picks another threshold.
      cy[k] = (rep % 4 == 3 ? 1e9 : 0) + 30 * u(rng) - 15;
      cz[k] = static_cast<int>(rng() % 5);
      rounded[k] = RoundProjection(cx[k]);
    }
    const int m = 1 + static_cast<int>(rng() % 3000);
    std::vector<uint32_t> run(m), count(d, 0);
    std::vector<double> x(m), y(m), z(m);
    std::vector<int> v(m);
    for (int i = 0; i < m; ++i) {
      // Long stretches of one colour now and then, as in smooth regions.
      const uint32_t k =
          i > 0 && rng() % 3 == 0 ? run[i - 1] - 7 : static_cast<uint32_t>(rng() % d);
      run[i] = k + 7; // the box's colours are numbered from 7
      ++count[k];
      x[i] = cx[k], y[i] = cy[k], z[i] = cz[k], v[i] = rounded[k];
    }
    // Colours without pixels are not part of a box.
    std::vector<uint32_t> slot(d);
    std::vector<double> bx, by, bz;
    std::vector<uint32_t> bcount;
    std::vector<int> brounded;
    for (int k = 0; k < d; ++k) {
      slot[k] = static_cast<uint32_t>(bx.size());
      if (count[k] == 0) continue;
      bx.push_back(cx[k]), by.push_back(cy[k]), bz.push_back(cz[k]);
      bcount.push_back(count[k]), brounded.push_back(rounded[k]);
    }
    for (uint32_t& r : run) r = slot[r - 7] + 7;
    const int bd = static_cast<int>(bx.size());
    PointsBox points(bd, bx.data(), by.data(), bz.data(), bcount, run, 7);
    const BoxPoints& box = points.box;
    Ohtsu2Scratch scratch;
    for (int omh : {3, 4}) {
      // The criterion of the cut found shows any sum taken in another order.
      double want;
      EXPECT_EQ(ohtsu2(box, omh, scratch), ref::ohtsu2(m, x.data(), y.data(), z.data(), omh, &want))
          << "rep " << rep << " omh " << omh;
      EXPECT_EQ(std::bit_cast<uint64_t>(scratch.best), std::bit_cast<uint64_t>(want))
          << "rep " << rep << " omh " << omh << ": " << scratch.best << " vs " << want;
    }
    Tally t;
    MakeTally(bd, brounded.data(), bcount.data(), &t);
    EXPECT_EQ(ohtsu(m, t), ref::ohtsu(m, v.data())) << "rep " << rep;
    CapturedConsole a, b;
    EXPECT_EQ(media(m, t, RunContext{a.console()}),
              ref::media(m, v.data(), RunContext{b.console()}));
    EXPECT_EQ(a.out, b.out);
  }
}

TEST(ThresholdsFastVsReference, DistinctProjectionsWithPixelCounts) {
  // Every colour its own projection, so the scatter sums colour by colour
  // with a few additions made of +0.0: against the sums of groups of any
  // size, on counts of 1 to 3, up to the plain limit and beyond it, and on
  // values whose sums round (large offsets), signed zeros and non-finite
  // spreads; the last box is large enough for its sides to be sweepable on
  // two threads.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0, 1);
  const int sizes[] = {1, 2, 3, 17, 300, 2000, 40000};
  for (int rep = 0; rep < 42; ++rep) {
    const int d = sizes[rep % 7];
    std::vector<double> x(d), y(d), z(d);
    std::vector<uint32_t> count(d);
    for (int k = 0; k < d; ++k) {
      x[k] = (rep % 3 == 0 ? 1e6 : 0) + 200 * u(rng) - 100 + 1e-9 * k; // no two equal
      const double off = rep % 6 == 1 ? 1e12 : 0;
      y[k] = off + 30 * u(rng) - 15;
      z[k] = rep % 6 == 2 ? (k % 2 ? -0.0 : 0.0) : off * u(rng) + 7 * u(rng);
      if (rep % 6 == 4 && k == d / 2) y[k] = k % 2 ? kNaN : kInf;
      const uint32_t r = static_cast<uint32_t>(rng() % 20);
      count[k] = r < 10 ? 1 + r % 3 : r < 18 ? 4 + rng() % 40 : 41 + rng() % 5000;
    }
    if (rep % 6 == 5) x[0] = -0.0, x[d - 1] = d > 1 ? 0.25 : x[d - 1];
    std::vector<uint32_t> run;
    for (int k = 0; k < d; ++k) run.insert(run.end(), count[k], static_cast<uint32_t>(k));
    std::shuffle(run.begin(), run.end(), rng);
    PointsBox points(d, x.data(), y.data(), z.data(), count, run, 0);
    Ohtsu2Scratch fast, plain;
    plain.plainSweeps = true;
    const int got = ohtsu2(points.box, 4, fast), want = ohtsu2(points.box, 4, plain);
    EXPECT_EQ(got, want) << "rep " << rep;
    EXPECT_EQ(std::bit_cast<uint64_t>(fast.best), std::bit_cast<uint64_t>(plain.best))
        << "rep " << rep << ": " << fast.best << " vs " << plain.best;
  }
}

TEST(SortedProjections, StableAndNaNFreeOnCrowdedLists) {
  std::mt19937 rng(13);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<uint32_t> bucket;
  for (int m : {5, 900, 5000, 60000, 300000}) {
    for (int shape = 0; shape < 4; ++shape) {
      std::vector<double> x(m);
      std::vector<uint32_t> count(m);
      for (int i = 0; i < m; ++i) {
        double v = u(rng);
        x[i] = shape == 0   ? std::round(400 * v) / 4        // few values, long runs
               : shape == 1 ? 900 * std::pow(v, 12) - 3      // crowded low end
               : shape == 2 ? (i % 97 == 0 ? kNaN : v * 1e6) // spread, with NaNs
                            : (v < 0.3   ? (i % 2 ? -0.0 : 0.0)
                               : v < 0.6 ? 1e-300 * v
                                         : v - 0.5);
        // (the last: signed zeros, equal for the sort, among tiny and spread values)
        count[i] = static_cast<uint32_t>(rng() % 1000);
      }
      std::vector<ColourPoint> want;
      for (int i = 0; i < m; ++i)
        if (!std::isnan(x[i])) want.push_back({x[i], static_cast<uint32_t>(i), count[i]});
      std::stable_sort(want.begin(), want.end());
      std::vector<ColourPoint> pts(2 * m);
      size_t got = SortedProjections(m, x.data(), count.data(), pts.data(), pts.data() + m, bucket);
      ASSERT_EQ(got, want.size());
      for (size_t k = 0; k < got; ++k) {
        ASSERT_EQ(pts[k].x, want[k].x) << m << " " << shape << " " << k;
        ASSERT_EQ(pts[k].k, want[k].k) << m << " " << shape << " " << k;
        ASSERT_EQ(pts[k].count, want[k].count) << m << " " << shape << " " << k;
      }
    }
  }
}

} // namespace
