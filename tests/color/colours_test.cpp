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
  // Sorted by (code, key) pairs: the code of each key is computed once.
  std::vector<std::pair<uint32_t, uint32_t>> coded;
  for (size_t i = 0; i < p.R.size(); ++i) {
    const uint32_t key = ColourKey(p.R[i], p.G[i], p.B[i]);
    coded.push_back({ZCode(key), key});
  }
  std::sort(coded.begin(), coded.end());
  coded.erase(std::unique(coded.begin(), coded.end()), coded.end());
  for (const auto& [code, key] : coded) want.keys.push_back(key);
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

// Both ways of numbering (the sort up to its size), and NumberColours's
// choice between them, against the plain way.
void ExpectBothWays(const Planes& p) {
  const int n = static_cast<int>(p.R.size());
  const Numbering want = Expected(p);
  std::vector<uint32_t> id(n, 0xDEADBEEF);
  if (n <= kSortNumberingPixels) {
    EXPECT_EQ(NumberColoursBySort(n, p.R.data(), p.G.data(), p.B.data(), id.data()), want.keys);
    EXPECT_EQ(id, want.id);
  }
  // The bits counted by the processor's instruction (where it has one) and
  // without it.
  for (bool plain : {false, true})
    for (int threads : {1, 3}) {
      const bool before = UsePlainBitCount(plain);
      std::fill(id.begin(), id.end(), 0xDEADBEEF);
      EXPECT_EQ(NumberColoursByBitmap(n, p.R.data(), p.G.data(), p.B.data(), id.data(), threads),
                want.keys);
      EXPECT_EQ(id, want.id) << "plain bit count " << plain;
      UsePlainBitCount(before);
    }
  ExpectNumbering(p, want, 2);
}

// n pixels, pixel i of colour key(i).
template <class Key>
Planes Painted(int n, Key key) {
  Planes p;
  for (int i = 0; i < n; ++i) {
    const uint32_t k = key(i);
    p.R.push_back(static_cast<uint8_t>(k >> 16));
    p.G.push_back(static_cast<uint8_t>(k >> 8));
    p.B.push_back(static_cast<uint8_t>(k));
  }
  return p;
}

// Runs of one colour, 1, 2, 3, ... pixels long.
uint32_t RunsOfEveryLength(int i) {
  int run = 1, at = 0;
  while (at + run <= i) at += run++;
  return static_cast<uint32_t>(run * 0x10305) & 0xFFFFFF;
}

// A different colour for every pixel (an odd multiplier is one to one on 24
// bits), spread over all the buckets.
uint32_t Scattered(int i) { return static_cast<uint32_t>(i) * 0x9E3779u & 0xFFFFFF; }

TEST(NumberColours, SortAndBitmapAgree) {
  std::mt19937 rng(3);
  // Every colour whose channels are below 16 shares the high half of its
  // code: one bucket holds all its 4096 low halves. Likewise every colour
  // whose channels are 240 and above, the last bucket.
  std::vector<uint32_t> low, high;
  for (uint32_t r = 0; r < 16; ++r)
    for (uint32_t g = 0; g < 16; ++g)
      for (uint32_t b = 0; b < 16; ++b) {
        low.push_back(r << 16 | g << 8 | b);
        high.push_back((240 + r) << 16 | (240 + g) << 8 | (240 + b));
      }
  std::shuffle(low.begin(), low.end(), rng);
  std::shuffle(high.begin(), high.end(), rng);
  const struct {
    const char* what;
    Planes p;
  } cases[] = {
      {"no pixels", {}},
      {"one black pixel", Painted(1, [](int) { return 0u; })},
      {"one white pixel", Painted(1, [](int) { return 0xFFFFFFu; })},
      {"one colour", Painted(5001, [](int) { return 0x123456u; })},
      {"two colours alternating", Painted(4097, [](int i) { return i % 2 ? 0xFFFFFFu : 0u; })},
      {"runs of every length", Painted(20000, RunsOfEveryLength)},
      {"full first and last buckets, twice over",
       Painted(4 * 4096, [&](int i) { return i / 4096 % 2 ? high[i % 4096] : low[i * 7 % 4096]; })},
      {"all distinct, at the size of the switch", Painted(kSortNumberingPixels, Scattered)},
      {"random, one above the switch",
       Painted(kSortNumberingPixels + 1, [&](int) { return uint32_t(rng()) & 0x3F3F3F; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectBothWays(c.p);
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
