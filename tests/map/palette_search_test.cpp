// The palette search's grid against the plain scan, on palettes and queries
// chosen to meet its edges: exact ties, repeated entries, cell boundaries,
// points outside the grid, crowded and empty regions.
#include "map/palette_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

namespace {

struct Palette {
  std::vector<double> c[3];
  int size() const { return static_cast<int>(c[0].size()); }
  void Add(double a, double b, double d) {
    c[0].push_back(a);
    c[1].push_back(b);
    c[2].push_back(d);
  }
};

// The answer of the plain scan from (best, bestPos): replace on a strictly
// smaller distance, or an equal one at a lower position.
int32_t PlainNearest(const Palette& p, const double* v, double best, int32_t bestPos) {
  for (int k = 0; k < p.size(); ++k) {
    const double a = v[0] - p.c[0][k], b = v[1] - p.c[1][k], c = v[2] - p.c[2][k];
    const double d = (a * a + b * b) + c * c;
    if (d < best || (d == best && k < bestPos)) {
      best = d;
      bestPos = k;
    }
  }
  return bestPos;
}

Palette Uniform(std::mt19937& rng, int K, double scale) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Palette p;
  for (int k = 0; k < K; ++k) p.Add(scale * 9 * u(rng), scale * u(rng), scale * 2 * u(rng));
  return p;
}

// Integer lattice points, each twice at two positions: half-integer queries
// are equally far from several entries, and duplicates tie exactly.
Palette Lattice() {
  Palette p;
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 5; ++j)
      for (int k = 0; k < 4; ++k) p.Add(3 * i, 2 * j, 2 * k);
  for (int k = 0; k < 40; ++k) p.Add(p.c[0][k * 3], p.c[1][k * 3], p.c[2][k * 3]);
  return p;
}

// A dense cluster beside a few far entries, one axis nearly flat.
Palette Clustered(std::mt19937& rng) {
  std::normal_distribution<double> n(0.0, 1.0);
  Palette p;
  for (int k = 0; k < 200; ++k) p.Add(40 + n(rng), 7 + 0.5 * n(rng), 1e-3 * n(rng));
  for (int k = 0; k < 12; ++k) p.Add(400 * n(rng), 300 * n(rng), 0.0);
  return p;
}

// What a picture of a few colours gives at many colours: a handful of
// colours, each at many positions, 0 and -0 among them.
Palette Twins(std::mt19937& rng) {
  const double colours[][3] = {{0, 0, 0},   {-0.0, 0, -0.0}, {90, 4, 2}, {90, 4, 2.5},
                               {10, 60, 9}, {55, -3, 40},    {1, 1, 1},  {200, 7, -8}};
  std::uniform_int_distribution<int> pick(0, 7);
  Palette p;
  for (int k = 0; k < 1024; ++k) {
    const double* c = colours[pick(rng)];
    p.Add(c[0], c[1], c[2]);
  }
  return p;
}

struct Case {
  const char* name;
  Palette palette;
  bool grid; // whether a grid is expected
};

std::vector<Case> Cases() {
  std::mt19937 rng(5);
  std::vector<Case> cases;
  cases.push_back({"uniform", Uniform(rng, 256, 100), true});
  cases.push_back({"uniform, 1000 entries", Uniform(rng, 1000, 1), true});
  cases.push_back({"lattice with duplicates", Lattice(), true});
  cases.push_back({"clustered", Clustered(rng), true});
  cases.push_back({"few colours, many twins", Twins(rng), false});
  Palette flat = Uniform(rng, 64, 50);
  for (double& x : flat.c[1]) x = 3.0;
  cases.push_back({"one flat axis", flat, true});
  Palette far = Uniform(rng, 64, 1e-3);
  for (double& x : far.c[0]) x += 1e6;
  cases.push_back({"tiny spread far from zero", far, false});
  return cases;
}

// Queries around the palette: uniform over and beyond the grid, on entries,
// halfway between two entries, and on the grid's cell boundaries.
std::vector<std::array<double, 3>> Queries(std::mt19937& rng, const Palette& p,
                                           const PaletteSearch& s) {
  std::vector<std::array<double, 3>> q;
  double lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    lo[a] = *std::min_element(p.c[a].begin(), p.c[a].end());
    hi[a] = *std::max_element(p.c[a].begin(), p.c[a].end());
  }
  std::uniform_real_distribution<double> u(-0.6, 1.6);
  std::uniform_int_distribution<int> entry(0, p.size() - 1);
  for (int i = 0; i < 4000; ++i) {
    std::array<double, 3> v;
    for (int a = 0; a < 3; ++a) v[a] = lo[a] + u(rng) * (hi[a] - lo[a] + 1.0);
    q.push_back(v);
  }
  for (int i = 0; i < 1500; ++i) {
    const int j = entry(rng), k = entry(rng);
    q.push_back({p.c[0][j], p.c[1][j], p.c[2][j]});
    q.push_back({0.5 * (p.c[0][j] + p.c[0][k]), 0.5 * (p.c[1][j] + p.c[1][k]),
                 0.5 * (p.c[2][j] + p.c[2][k])});
  }
  if (s.gridDims[0] > 0) {
    std::uniform_int_distribution<int> cell(0, 1 << 20);
    for (int i = 0; i < 3000; ++i) {
      std::array<double, 3> v;
      for (int a = 0; a < 3; ++a) {
        // A boundary of a cell or of one of its subcells (up to 6 a side).
        const double at = (cell(rng) % (s.gridDims[a] * 60 + 1)) / 60.0;
        v[a] = s.gridLow[a] + at / s.gridScale[a];
      }
      q.push_back(v);
    }
  }
  return q;
}

TEST(PaletteGrid, AgreesWithThePlainScan) {
  std::mt19937 rng(17);
  // Both kinds of list are met: held in place with repeats, and too long.
  bool padded = false, overflowed = false;
  for (const Case& c : Cases()) {
    const Palette& p = c.palette;
    PaletteSearch s;
    BuildPaletteSearch(&s, p.size(), p.c[0].data(), p.c[1].data(), p.c[2].data(), 1 << 30, 3);
    EXPECT_EQ(s.gridDims[0] > 0, c.grid) << c.name;
    for (const GridList& l : s.lists) {
      padded |= l.count > 1 && l.count < kInline;
      overflowed |= l.count > kInline;
    }
    int32_t hint = -1;
    std::uniform_int_distribution<int> anyEntry(0, p.size() - 1);
    for (const auto& v : Queries(rng, p, s)) {
      // From an upper bound, as the diffusions start, and from entry 0, as
      // the nearest mapping starts.
      const double a = v[0] - p.c[0][0], b = v[1] - p.c[1][0], d = v[2] - p.c[2][0];
      const double d0 = (a * a + b * b) + d * d;
      const int32_t fromMax = NearestEntry(s, v[0], v[1], v[2], DBL_MAX, 0, hint);
      ASSERT_EQ(fromMax, PlainNearest(p, v.data(), DBL_MAX, 0))
          << c.name << " at " << v[0] << " " << v[1] << " " << v[2];
      ASSERT_EQ(NearestEntry(s, v[0], v[1], v[2], d0, 0, -1), PlainNearest(p, v.data(), d0, 0))
          << c.name;
      // The previous answer, or any entry, a twin of another included.
      hint = anyEntry(rng) % 2 ? fromMax : anyEntry(rng);
    }
  }
  EXPECT_TRUE(padded);
  EXPECT_TRUE(overflowed);
}

// The grid is built only for palettes searched often enough to pay for it,
// and the same whatever the number of threads that build it.
TEST(PaletteGrid, BuiltForManyQueriesAlikeOnAnyThreads) {
  std::mt19937 rng(3);
  const Palette p = Uniform(rng, 256, 100);
  PaletteSearch few, one, many;
  BuildPaletteSearch(&few, p.size(), p.c[0].data(), p.c[1].data(), p.c[2].data(), 1000, 1);
  EXPECT_EQ(few.gridDims[0], 0);
  BuildPaletteSearch(&one, p.size(), p.c[0].data(), p.c[1].data(), p.c[2].data(), 1 << 24, 1);
  BuildPaletteSearch(&many, p.size(), p.c[0].data(), p.c[1].data(), p.c[2].data(), 1 << 24, 8);
  ASSERT_GT(one.gridDims[0], 0);
  EXPECT_EQ(one.overflow, many.overflow);
  ASSERT_EQ(one.lists.size(), many.lists.size());
  for (size_t i = 0; i < one.lists.size(); ++i) {
    EXPECT_EQ(one.lists[i].count, many.lists[i].count);
    EXPECT_TRUE(std::equal(one.lists[i].pos, one.lists[i].pos + kInline, many.lists[i].pos));
  }
}

} // namespace
