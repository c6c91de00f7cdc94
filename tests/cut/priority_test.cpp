// Box priorities for every measure on boxes whose answers are known exactly.
#include <gtest/gtest.h>

#include <vector>

#include "colour_image.h"
#include "cut/priority.h"

namespace {

struct Box {
  std::vector<double> W1, W2, W3, likeness;
  std::vector<int32_t> idx;
};

int PriorityRc(const Box& b, int bun, double* p, double pw = 2, int edge = 6, double bai = 1,
               double pw2 = 1) {
  const PriorityParams pp{bun, edge, pw, pw2, bai};
  OneBox box = LayoutOf(b.idx, b.W1, b.W2, b.W3, b.likeness, pp);
  BoxCache cache;
  SumAccumulator sum;
  for (int32_t i : b.idx) sum.Add(b.W1[i], b.W2[i], b.W3[i]);
  cache.sum = sum.Sum(), cache.hasSum = true;
  return BoxPriority(box.layout, box.span, pp, &cache, p);
}

double Priority(const Box& b, int bun, double pw = 2, int edge = 6, double bai = 1,
                double pw2 = 1) {
  double p = -1;
  EXPECT_EQ(PriorityRc(b, bun, &p, pw, edge, bai, pw2), 0);
  return p;
}

// Pixels 1 and 3 form the box: (0, 0, 0) and (2, 0, 0); pixels 0 and 2
// belong elsewhere and must not count.
Box TwoPixels() { return {{9, 0, -9, 2}, {9, 0, 9, 0}, {9, 0, 9, 0}, {0, 0, 0, 0}, {1, 3}}; }

TEST(BoxPriority, TwoPixelBoxEveryMeasure) {
  Box b = TwoPixels();
  const struct {
    int bun;
    double want;
  } cases[] = {{0, 1}, {1, 2}, {2, 2}, {3, 1}, {4, 2}, {5, 4}, {6, 0}, {-1, 0}};
  for (const auto& c : cases) EXPECT_EQ(Priority(b, c.bun), c.want) << "bun " << c.bun;
  // d^2 = 1 for both pixels, so any power gives 2.
  for (double pw : {0.0, 1.0, 3.5}) EXPECT_EQ(Priority(b, 1, pw), 2) << pw;
}

TEST(BoxPriority, NoSpreadGivesZero) {
  Box one = {{5}, {6}, {7}, {0}, {0}};
  Box same = {{5, 5, 5}, {6, 6, 6}, {7, 7, 7}, {0, 0, 0}, {0, 1, 2}};
  Box empty = TwoPixels();
  empty.idx.clear();
  for (int bun = 0; bun <= 5; ++bun) {
    EXPECT_EQ(Priority(one, bun), 0) << bun;
    EXPECT_EQ(Priority(same, bun), 0) << bun;
    EXPECT_EQ(Priority(empty, bun), 0) << bun;
  }
  // pw 0 counts every pixel, one at the mean too.
  EXPECT_EQ(Priority(same, 1, 0.0), 3);
}

TEST(BoxPriority, EdgeLikenessWeights) {
  // Three pixels on a line, mean (2, 0, 0): squared distances 4, 0 and 4.
  Box b = {{0, 2, 4}, {0, 0, 0}, {0, 0, 0}, {0, 100, 255}, {0, 1, 2}};
  EXPECT_EQ(Priority(b, 1, 2, 6), 8);
  EXPECT_EQ(Priority(b, 1, 2, 4, 0.0), 8); // bai 0 switches the weights off
  EXPECT_EQ(Priority(b, 1, 2, 4, 1.0), 4); // w = 255 removes the third pixel
  EXPECT_EQ(Priority(b, 1, 2, 4, 0.5, 2.0), 4 + 4 * 0.25);
  b.likeness = {51, 0, 0}; // weight (204/255)^1 = 0.8
  EXPECT_DOUBLE_EQ(Priority(b, 1, 1, 4), 2 * 0.8 + 2);
}

TEST(BoxPriority, EigenSolverFailureIsReported) {
  // Spread alike on every axis at this scale, rounding noise keeps the
  // off-diagonal elements above the tolerance.
  Box b = {{0, 2e100, 5e99, 1e100},
           {1e100, 0, 2e100, 7e99},
           {3e99, 1.5e100, 0, 2e100},
           {0, 0, 0, 0},
           {0, 1, 2, 3}};
  double p;
  for (int bun = 0; bun <= 5; ++bun) EXPECT_EQ(PriorityRc(b, bun, &p), bun >= 2 ? 1 : 0) << bun;
}

} // namespace
