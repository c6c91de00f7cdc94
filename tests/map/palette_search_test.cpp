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
#include <string>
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
  // Not finite: never in a cell, and NaN distances never win.
  const double nan = std::nan(""), inf = HUGE_VAL;
  for (const std::array<double, 3>& v : {std::array<double, 3>{nan, lo[1], lo[2]},
                                         {lo[0], nan, hi[2]},
                                         {hi[0], hi[1], nan},
                                         {inf, lo[1], lo[2]},
                                         {lo[0], -inf, lo[2]},
                                         {inf, inf, -inf}})
    q.push_back(v);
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

// Queries(p, s) through s against the plain scan over p.
void ExpectNearestOfPlainScan(std::mt19937& rng, const Palette& p, const PaletteSearch& s,
                              const std::string& name) {
  int32_t hint = -1;
  std::uniform_int_distribution<int> anyEntry(0, p.size() - 1);
  for (const auto& v : Queries(rng, p, s)) {
    // From an upper bound, as the diffusions start, and from entry 0, as
    // the nearest mapping starts.
    const double a = v[0] - p.c[0][0], b = v[1] - p.c[1][0], d = v[2] - p.c[2][0];
    const double d0 = (a * a + b * b) + d * d;
    const int32_t fromMax = NearestEntry(s, v[0], v[1], v[2], DBL_MAX, 0, hint);
    ASSERT_EQ(fromMax, PlainNearest(p, v.data(), DBL_MAX, 0))
        << name << " at " << v[0] << " " << v[1] << " " << v[2];
    ASSERT_EQ(NearestEntry(s, v[0], v[1], v[2], d0, 0, -1), PlainNearest(p, v.data(), d0, 0))
        << name;
    // The previous answer, or any entry, a twin of another included.
    hint = anyEntry(rng) % 2 ? fromMax : anyEntry(rng);
  }
}

// Built whole on several threads, and lazily, cell by cell as the queries
// meet them, for one.
TEST(PaletteGrid, AgreesWithThePlainScan) {
  std::mt19937 rng(17);
  for (int threads : {3, 1})
    for (const Case& c : Cases()) {
      const Palette& p = c.palette;
      PaletteSearch s;
      BuildPaletteSearch(&s, p.size(), p.c[0].data(), p.c[1].data(), p.c[2].data(), 1 << 30,
                         threads);
      EXPECT_EQ(s.gridDims[0] > 0, c.grid) << c.name << " threads " << threads;
      ExpectNearestOfPlainScan(rng, p, s,
                               std::string(c.name) + " threads " + std::to_string(threads));
    }
}

// Both kinds of list are met: held in place with repeats, and too long.
TEST(PaletteGrid, ListsHeldInPlaceAndOverflowing) {
  bool padded = false, overflowed = false;
  for (const Case& c : Cases()) {
    const Palette& p = c.palette;
    PaletteSearch s;
    BuildPaletteSearch(&s, p.size(), p.c[0].data(), p.c[1].data(), p.c[2].data(), 1 << 30, 3);
    for (const GridList& l : s.lists) {
      padded |= l.count > 1 && l.count < kInline;
      overflowed |= l.count > kInline;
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
  PaletteSearch few, lazyFew, two, many;
  BuildPaletteSearch(&few, p.size(), p.c[0].data(), p.c[1].data(), p.c[2].data(), 1000, 2);
  EXPECT_EQ(few.gridDims[0], 0);
  BuildPaletteSearch(&lazyFew, p.size(), p.c[0].data(), p.c[1].data(), p.c[2].data(), 1000, 1);
  EXPECT_EQ(lazyFew.gridDims[0], 0);
  // With the lanes too: the threads store the cells at once.
  BuildPaletteSearch(&two, p.size(), p.c[0].data(), p.c[1].data(), p.c[2].data(), 1 << 24, 2, true);
  BuildPaletteSearch(&many, p.size(), p.c[0].data(), p.c[1].data(), p.c[2].data(), 1 << 24, 8,
                     true);
  ASSERT_GT(two.gridDims[0], 0);
  EXPECT_EQ(two.overflow, many.overflow);
  EXPECT_EQ(two.overflowLanes, many.overflowLanes);
  ASSERT_EQ(two.lists.size(), many.lists.size());
  constexpr int kLanes = PaletteGrid::kCellLanes;
  for (size_t i = 0; i < two.lists.size(); ++i) {
    EXPECT_EQ(two.lists[i].count, many.lists[i].count);
    EXPECT_TRUE(std::equal(two.lists[i].pos, two.lists[i].pos + kInline, many.lists[i].pos));
    if (two.lists[i].count <= kInline) {
      EXPECT_TRUE(std::equal(two.cellLanes + i * kLanes, two.cellLanes + (i + 1) * kLanes,
                             many.cellLanes + i * kLanes));
    }
  }
}

// The positions a cell's list holds, wherever they are kept.
std::vector<int32_t> ListOf(const PaletteSearch& s, size_t cell) {
  const GridList& l = s.lists[cell];
  const int32_t* p = l.count > kInline ? s.overflow.data() + l.pos[0] : l.pos;
  return std::vector<int32_t>(p, p + std::min(l.count, l.count > kInline ? l.count : kInline));
}

// A lazy grid starts with every cell unbuilt; each cell made, in any order,
// holds the list of the grid of the same cells built whole.
TEST(PaletteGrid, LazyCellsAreThoseOfTheWholeGrid) {
  std::mt19937 rng(29);
  for (const Palette& p : {Uniform(rng, 256, 100), Clustered(rng), Lattice()}) {
    PaletteSearch lazy, whole;
    BuildPaletteSearch(&lazy, p.size(), p.c[0].data(), p.c[1].data(), p.c[2].data(), 1 << 16, 1);
    ASSERT_GT(lazy.gridDims[0], 0);
    for (const GridList& l : lazy.lists) ASSERT_EQ(l.count, kUnbuilt);
    // The whole grid for as many queries as give the same cells.
    bool same = false;
    for (int64_t q = 1 << 16; q <= int64_t{1} << 26 && !same; q *= 2) {
      BuildPaletteSearch(&whole, p.size(), p.c[0].data(), p.c[1].data(), p.c[2].data(), q, 2);
      same = std::equal(lazy.gridDims, lazy.gridDims + 3, whole.gridDims);
    }
    ASSERT_TRUE(same);
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(lazy.gridLow[a], whole.gridLow[a]);
      EXPECT_EQ(lazy.gridScale[a], whole.gridScale[a]);
    }
    // From the last cell down, then the rest: a cell made once stays.
    const size_t cells = lazy.lists.size();
    for (size_t c = cells; c-- > cells / 2;)
      if (lazy.lists[c].count == kUnbuilt) BuildGridCell(lazy, c);
    for (size_t c = 0; c < cells; ++c) {
      if (lazy.lists[c].count == kUnbuilt) BuildGridCell(lazy, c);
      ASSERT_EQ(ListOf(lazy, c), ListOf(whole, c)) << "cell " << c;
    }
  }
}

} // namespace
