// Colour numbering: keys distinct and in Z-order, every pixel's number
// naming its own colour.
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
  // Z-order code -> (key, number), numbered in code order.
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> want;
  for (int i = 0; i < n; ++i)
    want[ZOrder(p.R[i], p.G[i], p.B[i])] = {ColourKey(p.R[i], p.G[i], p.B[i]), 0};
  uint32_t next = 0;
  for (auto& [code, entry] : want) entry.second = next++;
  ASSERT_EQ(keys.size(), want.size());
  uint32_t k = 0;
  for (const auto& [code, entry] : want) EXPECT_EQ(keys[k++], entry.first);
  for (int i = 0; i < n; ++i) EXPECT_EQ(id[i], want[ZOrder(p.R[i], p.G[i], p.B[i])].second) << i;
}

TEST(ZOrder, InterleavesTheChannelBits) {
  EXPECT_EQ(ZOrder(0, 0, 0), 0u);
  EXPECT_EQ(ZOrder(0, 0, 1), 1u);
  EXPECT_EQ(ZOrder(0, 1, 0), 2u);
  EXPECT_EQ(ZOrder(1, 0, 0), 4u);
  EXPECT_EQ(ZOrder(0, 0, 2), 8u);
  EXPECT_EQ(ZOrder(128, 0, 0), 1u << 23);
  EXPECT_EQ(ZOrder(255, 255, 255), (1u << 24) - 1);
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
