// Colour numbering: keys distinct and in the order of their first pixels,
// every pixel's number naming its own colour.
#include "color/colours.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct Planes {
  std::vector<uint8_t> R, G, B;
};

// The keys in the order of their first pixels and every pixel's number, the
// plain way.
struct Numbering {
  std::vector<uint32_t> keys, id;
};

Numbering Expected(const Planes& p) {
  Numbering want;
  std::vector<uint32_t> number(1 << 24, 0xFFFFFFFFu);
  for (size_t i = 0; i < p.R.size(); ++i) {
    const uint32_t key = ColourKey(p.R[i], p.G[i], p.B[i]);
    if (number[key] == 0xFFFFFFFFu)
      number[key] = static_cast<uint32_t>(want.keys.size()), want.keys.push_back(key);
    want.id.push_back(number[key]);
  }
  return want;
}

void ExpectNumbering(const Planes& p, const Numbering& want, int threads) {
  const int n = static_cast<int>(p.R.size());
  std::vector<uint32_t> id(n, 0xDEADBEEF);
  std::vector<uint32_t> keys =
      NumberColours(n, p.R.data(), p.G.data(), p.B.data(), id.data(), threads);
  EXPECT_EQ(keys, want.keys);
  EXPECT_EQ(id, want.id);
}

void ExpectNumbering(const Planes& p) { ExpectNumbering(p, Expected(p), 1); }

TEST(NumberColours, SmallImages) {
  ExpectNumbering({{}, {}, {}});                                       // no pixels
  ExpectNumbering({{7}, {8}, {9}});                                    // one pixel
  ExpectNumbering({{0, 255, 0, 255}, {0, 255, 0, 0}, {0, 255, 0, 0}}); // extremes, repeats
  ExpectNumbering({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}); // channel order decides the key
}

TEST(NumberColours, RandomImagesOnAnyNumberOfThreads) {
  // Large enough for several ranges of pixels; colours met first in a later
  // range, met again, or met first in several ranges.
  std::mt19937 rng(5);
  for (int spread : {2, 16, 256}) { // from a few colours to nearly all distinct
    Planes p;
    for (int i = 0; i < 300000; ++i) {
      const bool late = i > 200000 && rng() % 7 == 0;
      p.R.push_back(static_cast<uint8_t>(late ? 3 : rng() % spread * (256 / spread)));
      p.G.push_back(static_cast<uint8_t>(rng() % spread));
      p.B.push_back(static_cast<uint8_t>(255 - rng() % spread));
    }
    const Numbering want = Expected(p);
    for (int threads : {1, 2, 3, 8}) {
      SCOPED_TRACE("spread " + std::to_string(spread) + ", threads " + std::to_string(threads));
      ExpectNumbering(p, want, threads);
    }
  }
}

TEST(NumberColours, LargeImagesWhoseThreadsMarkBitmapsOfTheirOwn) {
  // From 4 megapixels on, each thread marks its own bitmap before they are
  // merged.
  std::mt19937 rng(9);
  Planes p;
  for (int i = 0; i < (1 << 22) + 4099; ++i) {
    const uint32_t v = rng();
    const bool rare = i > (1 << 21) && v % 11 == 0;
    p.R.push_back(static_cast<uint8_t>(rare ? v >> 8 : v % 64));
    p.G.push_back(static_cast<uint8_t>(v >> 16));
    p.B.push_back(static_cast<uint8_t>(rare ? v >> 24 : 7));
  }
  const Numbering want = Expected(p);
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    ExpectNumbering(p, want, threads);
  }
}

} // namespace
