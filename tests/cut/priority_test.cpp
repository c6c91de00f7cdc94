// Box priorities for every measure on boxes whose answers are known exactly.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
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

namespace {

// Runs the pieces last first: pieces that leaned on one another's sums, or
// on running in order, would give other bits.
void Backwards(void*, int count, void (*piece)(void*, int), void* ctx) {
  for (int i = count; i-- > 0;) piece(ctx, i);
}

TEST(BoxPriorities, PiecesOfLargeBoxesGiveTheBitsOfTheWholePass) {
  // Boxes large enough to be summed on other threads, alone (in pieces) and
  // two at once (a pass each): a few thousand colours, repeated at scattered
  // pixels, with the odd pixel of its own colour.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-100, 300);
  const int n = 2 * kSideWorkPixels + 1000;
  Box b;
  std::vector<double> drawn(3 * 4000);
  for (double& v : drawn) v = u(rng);
  for (int i = 0; i < n; ++i) {
    const bool own = rng() % 50 == 0;
    const int c = static_cast<int>(rng() % 4000);
    b.W1.push_back(own ? u(rng) : drawn[3 * c]);
    b.W2.push_back(own ? u(rng) : drawn[3 * c + 1]);
    b.W3.push_back(own ? u(rng) : drawn[3 * c + 2]);
    b.likeness.push_back(rng() % 3 == 0 ? 0 : 255 * (u(rng) + 100) / 400);
    b.idx.push_back(i);
  }
  const struct {
    int bun, edge;
    double pw, pw2;
  } cases[] = {{1, 6, 2, 1}, {1, 6, 0.5, 1}, {1, 6, 0, 1}, {1, 4, 2, 1.5},
               {1, 4, 3, 1}, {0, 6, 2, 1},   {2, 6, 2, 1}, {5, 6, 2, 1}};
  for (const auto& c : cases)
    for (int count : {1, 2}) {
      SCOPED_TRACE("bun " + std::to_string(c.bun) + " edge " + std::to_string(c.edge) + " pw " +
                   std::to_string(c.pw) + " boxes " + std::to_string(count));
      const PriorityParams pp{c.bun, c.edge, c.pw, c.pw2, 1.0};
      OneBox box = LayoutOf(b.idx, b.W1, b.W2, b.W3, b.likeness, pp);
      // The run split in two boxes at an arbitrary point, each in pixel order.
      const int split = kSideWorkPixels + 123;
      const BoxSpan spans[2] = {{0, split, 0, box.span.colours},
                                {split, n - split, 0, box.span.colours}};
      double got[2][4], want[2][4]; // priority, then the first row of the covariance
      for (bool pieces : {false, true}) {
        box.layout.spread = pieces ? SideWork{Backwards, nullptr} : SideWork{};
        BoxCache caches[2];
        for (int k = 0; k < 2; ++k) {
          SumAccumulator sum;
          for (int j = spans[k].run; j < spans[k].run + spans[k].pixels; ++j)
            sum.Add(b.W1[j], b.W2[j], b.W3[j]);
          caches[k].sum = sum.Sum(), caches[k].hasSum = true;
        }
        double priority[2];
        BoxCache* cp[2] = {&caches[0], &caches[1]};
        double* pp2[2] = {&priority[0], &priority[1]};
        ASSERT_EQ(BoxPriorities(box.layout, spans, count, pp, cp, pp2), 0);
        for (int k = 0; k < count; ++k) {
          double* out = pieces ? got[k] : want[k];
          out[0] = priority[k];
          for (int q = 0; q < 3; ++q) out[1 + q] = caches[k].cov[q == 2 ? 2 : 1][q];
        }
      }
      for (int k = 0; k < count; ++k)
        for (int q = 0; q < 4; ++q)
          EXPECT_EQ(std::bit_cast<uint64_t>(got[k][q]), std::bit_cast<uint64_t>(want[k][q]))
              << "box " << k << " value " << q << ": " << got[k][q] << " vs " << want[k][q];
    }
}

} // namespace
