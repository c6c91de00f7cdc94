// Nearest-palette mapping: tie rule, overflowing distances, entries that are
// not finite, and the fast search against the plain scan.
#include "map/nearest.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "planes.h"
#include "reference.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Colour {
  double a, b, c;
};

struct NearestCase {
  const char* name;
  std::vector<Colour> palette;
  Colour pixel;
  int32_t expected;
};

int32_t MapOne(const std::vector<Colour>& palette, Colour pixel) {
  std::vector<double> p1, p2, p3;
  for (const Colour& e : palette) {
    p1.push_back(e.a);
    p2.push_back(e.b);
    p3.push_back(e.c);
  }
  int32_t index = -1;
  DitheringPlanes(1, &pixel.a, &pixel.b, &pixel.c, static_cast<int>(palette.size()), p1.data(),
                  p2.data(), p3.data(), &index);
  return index;
}

TEST(Nearest, PicksTheNearestAndTheLowestIndexOnTies) {
  const NearestCase cases[] = {
      {"own colour", {{0, 0, 0}, {5, 5, 5}, {9, 1, 4}, {3, 3, 3}}, {9, 1, 4}, 2},
      {"duplicate colour goes to the first copy",
       {{0, 0, 0}, {7, 2, 2}, {1, 1, 1}, {7, 2, 2}},
       {7, 2, 2},
       1},
      // The sorted walk meets entry 2 (axis value 0) before entry 1.
      {"equal distance, higher entry met first",
       {{50, 0, 0}, {20, 0, 0}, {0, 0, 0}},
       {10, 0, 0},
       1},
      {"equal distance on different axes",
       {{9, 9, 9}, {0, 0, 4}, {4, 0, 0}, {0, 4, 0}},
       {0, 0, 0},
       1},
      {"single entry", {{3, 3, 3}}, {100, -100, 7}, 0},
      {"every distance overflows: entry 0", {{-1e300, 0, 0}, {1e300, 0, 0}}, {0, 1e300, 0}, 0},
      {"overflowing entry 0 loses to a finite one",
       {{-1e300, 0, 0}, {1e300, 0, 0}},
       {1e300, 0, 0},
       1},
      // Entries that are not finite: their distance is infinite or not a
      // number, and a NaN distance never wins, nor loses its place when it
      // is entry 0's, the one the scan starts from.
      {"NaN entry never wins", {{0, 0, 0}, {4, kNaN, 4}, {5, 5, 5}}, {4, 4, 4}, 2},
      {"NaN in entry 0 keeps every pixel", {{kNaN, 0, 0}, {1, 1, 1}}, {1, 1, 1}, 0},
      {"infinite entries lose to a finite one",
       {{kInf, 0, 0}, {-kInf, 0, 0}, {3, 3, 3}},
       {100, 0, 0},
       2},
      {"infinite pixel on an infinite entry 0",
       {{kInf, 0, 0}, {-kInf, 0, 0}, {3, 3, 3}},
       {kInf, 0, 0},
       0},
  };
  for (const NearestCase& c : cases) EXPECT_EQ(MapOne(c.palette, c.pixel), c.expected) << c.name;
}

// Palettes of each kind, with each axis in turn the widest (the one the fast
// search sorts on), against pixels of the same kind.
TEST(Nearest, FastSearchEqualsPlainScan) {
  std::mt19937 rng(7);
  const Fill fills[] = {Fill::kUniform, Fill::kTies, Fill::kHuge};
  const int sizes[] = {2, 3, 17, 256};
  for (Fill fill : fills)
    for (int wide = 0; wide < 3; ++wide)
      for (int K : sizes) {
        const Planes pal = MakePlanes(rng, K, fill, wide);
        const Planes img = MakePlanes(rng, 3000, fill, wide);
        std::vector<int32_t> fast(3000, -1), plain(3000, -2);
        DitheringPlanes(3000, img.p[0].data(), img.p[1].data(), img.p[2].data(), K, pal.p[0].data(),
                        pal.p[1].data(), pal.p[2].data(), fast.data());
        RefDithering(3000, img.p[0].data(), img.p[1].data(), img.p[2].data(), K, pal.p[0].data(),
                     pal.p[1].data(), pal.p[2].data(), plain.data());
        ASSERT_EQ(fast, plain) << "fill " << static_cast<int>(fill) << " wide " << wide << " K "
                               << K;
      }
}

// One component of one entry not finite: the fast search gives up its sorted
// order and must still agree with the plain scan.
TEST(Nearest, NonFinitePaletteEntryEqualsPlainScan) {
  std::mt19937 rng(13);
  for (double bad : {kNaN, kInf, -kInf})
    for (int K : {2, 17, 256})
      for (int at : {0, 1, K - 1}) {
        Planes pal = MakePlanes(rng, K, Fill::kUniform, 1);
        pal.p[at % 3][at] = bad;
        const Planes img = MakePlanes(rng, 2000, Fill::kUniform, 1);
        std::vector<int32_t> fast(2000, -1), plain(2000, -2);
        DitheringPlanes(2000, img.p[0].data(), img.p[1].data(), img.p[2].data(), K, pal.p[0].data(),
                        pal.p[1].data(), pal.p[2].data(), fast.data());
        RefDithering(2000, img.p[0].data(), img.p[1].data(), img.p[2].data(), K, pal.p[0].data(),
                     pal.p[1].data(), pal.p[2].data(), plain.data());
        ASSERT_EQ(fast, plain) << bad << " in entry " << at << " of " << K;
      }
}

} // namespace
