// Tests of the low-pass filter and the dark clamp on small built-in images.
#include "color/prefilter.h"
#include "common/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Three byte planes of one size, stored row by row. G and B are copied from R in the initialiser
// list, which relies on R being declared first.
struct Image {
  int w, h;
  std::vector<uint8_t> R, G, B;
  Image(int w_, int h_, uint8_t fill) : w(w_), h(h_), R(w_ * h_, fill), G(R), B(R) {}
  uint8_t& at(std::vector<uint8_t>& p, int x, int y) { return p[y * w + x]; }
};

void Filter(Image& im, double lpfk) {
  LowPassFilter(im.w, im.h, im.R.data(), im.G.data(), im.B.data(), lpfk);
}

// The filter as two passes over whole planes: horizontal into a plane of
// doubles, then vertical from it back into the bytes.
void PlainFilter(int w, int h, std::vector<uint8_t>& P, double lpfk) {
  // The three weights sum to 1, so flat areas keep their value; lpfk 0.5 gives 0.25 on either
  // side.
  const double side = (1 - lpfk) * 0.5;
  std::vector<double> s(static_cast<size_t>(w) * h, 0);
  // Border rows are filtered here too, because the vertical pass reads the rows above and below
  // each inner pixel. Border columns of s stay 0 but are not read later.
  for (int y = 0; y < h; ++y)
    for (int x = 1; x < w - 1; ++x)
      s[y * w + x] = P[y * w + x] * lpfk + P[y * w + x - 1] * side + P[y * w + x + 1] * side;
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      // Writing into P in place works because this pass reads only s. Rounding to a byte happens
      // once, after both passes.
      P[y * w + x] = ChannelToByte(s[y * w + x] * lpfk + s[(y - 1) * w + x] * side +
                                   s[(y + 1) * w + x] * side);
    }
}

TEST(LowPassFilter, DarkCentreOfThreeByThree) {
  Image im(3, 3, 255);
  im.at(im.R, 1, 1) = 0;
  im.at(im.G, 1, 1) = 0;
  Filter(im, 0.5);
  // Horizontal pass 127.5 in the middle; vertical 127.5*0.5 + 255*0.25*2 + 0.5.
  EXPECT_EQ(im.at(im.R, 1, 1), 191);
  EXPECT_EQ(im.at(im.G, 1, 1), 191);
  EXPECT_EQ(im.at(im.B, 1, 1), 255);
  for (int i = 0; i < 9; ++i)
    if (i != 4) {
      EXPECT_EQ(im.R[i], 255) << i;
    }
}

TEST(LowPassFilter, ImpulseSpreadsByTheKernelOnWideImage) {
  // 5 wide, 4 high, impulse off-centre: rows and columns cannot be confused.
  Image im(5, 4, 0);
  im.at(im.B, 2, 1) = 200;
  Filter(im, 0.5);
  const int expected[4][5] = {{0, 0, 0, 0, 0},    // border row untouched
                              {0, 25, 50, 25, 0}, // 200*0.5*0.5, 200*0.25*0.5
                              {0, 13, 25, 13, 0}, // 200*0.25*0.25 + 0.5 -> 13
                              {0, 0, 0, 0, 0}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(im.at(im.B, x, y), expected[y][x]) << x << "," << y;
  // R started all zero, so a leak from the impulse in B would show here.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(im.R[i], 0);
}

TEST(LowPassFilter, RowByRowEqualsTwoWholePlanePasses) {
  std::mt19937 rng(11);
  // Size 3 leaves a single inner row or column. The weights 1.7 and -0.4 give side weights of
  // -0.35 and 0.7, so sums can leave the byte range and clamping is compared too.
  for (int w : {3, 4, 9, 37})
    for (int h : {3, 5, 8, 23})
      for (double lpfk : {0.8, 0.5, 0.13, 1.7, -0.4}) {
        Image im(w, h, 0);
        for (auto* p : {&im.R, &im.G, &im.B})
          for (auto& v : *p) v = static_cast<uint8_t>(rng());
        Image want = im;
        for (auto* p : {&want.R, &want.G, &want.B}) PlainFilter(w, h, *p, lpfk);
        Filter(im, lpfk);
        EXPECT_EQ(im.R, want.R) << w << "x" << h << " " << lpfk;
        EXPECT_EQ(im.G, want.G) << w << "x" << h << " " << lpfk;
        EXPECT_EQ(im.B, want.B) << w << "x" << h << " " << lpfk;
      }
}

TEST(LowPassFilter, UnitCentreWeightAndTinyImagesChangeNothing) {
  std::mt19937 rng(7);
  const struct {
    // With lpfk 1 the side weights are 0. The other cases have a side shorter than 3, so no pixel
    // has neighbours on all four sides.
    int w, h;
    double lpfk;
  } cases[] = {{6, 5, 1.0}, {1, 4, 0.5}, {2, 5, 0.5}, {4, 2, 0.5}, {2, 2, 0.3}};
  for (const auto& c : cases) {
    Image im(c.w, c.h, 0);
    for (auto* p : {&im.R, &im.G, &im.B})
      for (auto& v : *p) v = static_cast<uint8_t>(rng());
    Image before = im;
    Filter(im, c.lpfk);
    EXPECT_EQ(im.R, before.R) << c.w << "x" << c.h;
    EXPECT_EQ(im.G, before.G) << c.w << "x" << c.h;
    EXPECT_EQ(im.B, before.B) << c.w << "x" << c.h;
  }
}

TEST(LowPassFilter, ResultsOutsideByteRangeAreClamped) {
  const double inf = INFINITY;
  // In the first case the side weight is -1: the middle row gives 0 * 3 - 255 * 2 = -510, the rows
  // above and below 255 * 3 - 510 = 255. The vertical pass then gives -510 * 3 - 255 * 2 = -2040,
  // before the 0.5 for rounding.
  const struct {
    double lpfk;
    uint8_t centre, others;
    int expected;
  } cases[] = {
      {3.0, 0, 255, 0},    // -2039.5: stays dark instead of wrapping
      {3.0, 255, 0, 255},  // 2295.5
      {1.2, 10, 40, 0},    // -2.7 + 0.5 truncates to -2
      {-2.0, 255, 0, 255}, // negative centre weight: 1020.5
      {NAN, 100, 100, 0},  // NaN weights
      {inf, 100, 100, 0},  // inf - inf
  };
  for (const auto& c : cases) {
    Image im(3, 3, c.others);
    im.at(im.G, 1, 1) = c.centre;
    Filter(im, c.lpfk);
    EXPECT_EQ(im.at(im.G, 1, 1), c.expected) << "lpfk " << c.lpfk;
    EXPECT_EQ(im.at(im.G, 0, 1), c.others);
  }
}

TEST(DarkClamp, RaisesSamplesBelowThreshold) {
  const struct {
    // A threshold above 255 acts as 255, and one of 0 or less leaves samples as they are.
    int hasyori;
    uint8_t in, out;
  } cases[] = {{20, 0, 20},   {20, 19, 20},    {20, 20, 20}, {20, 255, 255},
               {300, 0, 255}, {300, 254, 255}, {0, 3, 3},    {-5, 0, 0}};
  for (const auto& c : cases) {
    // The tested sample sits at index 0 in R, index 1 in G and both in B, so both positions and
    // all three planes are covered.
    uint8_t R[2] = {c.in, 200}, G[2] = {200, c.in}, B[2] = {c.in, c.in};
    DarkClamp(2, R, G, B, c.hasyori);
    EXPECT_EQ(R[0], c.out) << c.hasyori << " " << int(c.in);
    EXPECT_EQ(G[1], c.out) << c.hasyori << " " << int(c.in);
    EXPECT_EQ(B[0], c.out) << c.hasyori << " " << int(c.in);
    EXPECT_EQ(B[1], c.out) << c.hasyori << " " << int(c.in);
    EXPECT_EQ(R[1], c.hasyori > 200 ? 255 : 200);
  }
}

} // namespace
