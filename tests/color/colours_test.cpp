// Colour numbering: keys distinct and in the order of their first pixels,
// every pixel's number naming its own colour.
#include "color/colours.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace {

struct Planes {
  std::vector<uint8_t> R, G, B;
};

void ExpectNumbering(const Planes& p) {
  const int n = static_cast<int>(p.R.size());
  std::vector<uint32_t> id(n, 0xDEADBEEF);
  std::vector<uint32_t> keys = NumberColours(n, p.R.data(), p.G.data(), p.B.data(), id.data());
  // Numbers in the order of first appearance.
  std::map<uint32_t, uint32_t> number;
  std::vector<uint32_t> order;
  for (int i = 0; i < n; ++i) {
    const uint32_t key = ColourKey(p.R[i], p.G[i], p.B[i]);
    if (number.emplace(key, static_cast<uint32_t>(order.size())).second) order.push_back(key);
  }
  EXPECT_EQ(keys, order);
  for (int i = 0; i < n; ++i) EXPECT_EQ(id[i], number[ColourKey(p.R[i], p.G[i], p.B[i])]) << i;
}

TEST(NumberColours, SmallImages) {
  ExpectNumbering({{}, {}, {}});                                       // no pixels
  ExpectNumbering({{7}, {8}, {9}});                                    // one pixel
  ExpectNumbering({{0, 255, 0, 255}, {0, 255, 0, 0}, {0, 255, 0, 0}}); // extremes, repeats
  ExpectNumbering({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}); // channel order decides the key
}

TEST(NumberColours, RandomImages) {
  std::mt19937 rng(5);
  for (int spread : {2, 16, 256}) { // from a few colours to nearly all distinct
    Planes p;
    for (int i = 0; i < 20000; ++i) {
      p.R.push_back(static_cast<uint8_t>(rng() % spread * (256 / spread)));
      p.G.push_back(static_cast<uint8_t>(rng() % spread));
      p.B.push_back(static_cast<uint8_t>(255 - rng() % spread));
    }
    ExpectNumbering(p);
  }
}

} // namespace
