// Colour numbering: keys distinct and in the Z-order of their channels,
// every pixel's number naming its own colour.
#include "color/colours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

struct Planes {
  std::vector<uint8_t> R, G, B;
};

// The keys in Z-order and every pixel's number, the plain way.
struct Numbering {
  std::vector<uint32_t> keys, id;
};

// Bit i of R, G and B at bits 3i + 2, 3i + 1 and 3i.
uint32_t ZCode(uint32_t key) {
  uint32_t z = 0;
  for (int i = 0; i < 8; ++i) {
    z |= ((key >> (16 + i)) & 1) << (3 * i + 2);
    z |= ((key >> (8 + i)) & 1) << (3 * i + 1);
    z |= ((key >> i) & 1) << (3 * i);
  }
  return z;
}

Numbering Expected(const Planes& p) {
  Numbering want;
  for (size_t i = 0; i < p.R.size(); ++i) want.keys.push_back(ColourKey(p.R[i], p.G[i], p.B[i]));
  std::sort(want.keys.begin(), want.keys.end(),
            [](uint32_t a, uint32_t b) { return ZCode(a) < ZCode(b); });
  want.keys.erase(std::unique(want.keys.begin(), want.keys.end()), want.keys.end());
  std::vector<uint32_t> number(1 << 24, 0xFFFFFFFFu);
  for (size_t k = 0; k < want.keys.size(); ++k) number[want.keys[k]] = static_cast<uint32_t>(k);
  for (size_t i = 0; i < p.R.size(); ++i)
    want.id.push_back(number[ColourKey(p.R[i], p.G[i], p.B[i])]);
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
  // Z-order: blue's low bit below green's below red's, then the next bits.
  Planes z{{0, 1, 0, 0, 2}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}};
  const Numbering zw = Expected(z);
  EXPECT_EQ(zw.id, (std::vector<uint32_t>{0, 3, 2, 1, 4}));
  ExpectNumbering(z, zw, 1);
}

TEST(NumberColours, RandomImagesOnAnyNumberOfThreads) {
  // Large enough for several ranges of pixels; colours found in one range
  // only, in a later one, or in several.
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
