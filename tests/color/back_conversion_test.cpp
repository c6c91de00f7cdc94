// Tests of the palette back-conversion and the rounding of palette channels.
#include "color/back_conversion.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "color/transform.h"
#include "common/numeric.h"

namespace {

using Rgb = std::array<int, 3>;

struct Settings {
  double rgamma, gamma, bgamma, ygamma, a, t_deg, r, g, b;
};

const Settings kDefaults = {1.1, 1.1, 1.1, 1.1, 0.001, 5.0, 4.0, 7.5, 3.0};

Settings UnitGammas(int cs) {
  Settings s = kDefaults;
  s.rgamma = s.gamma = s.bgamma = 1;
  if (cs == 1 || cs == 2) s.ygamma = 1;  // a fractional power of a negative a*/u* has no value
  return s;
}

// Back-converts the given working palette; the arrays are consumed.
std::vector<Rgb> Back(std::vector<double> W1, std::vector<double> W2, std::vector<double> W3,
                      int cs, const Settings& s) {
  int K = static_cast<int>(W1.size());
  std::vector<JYUSHIN_INDEX<double>> rec(K);
  std::vector<uint8_t> R(K), G(K), B(K);
  PaletteBackConversion(K, W1.data(), W2.data(), W3.data(), rec.data(), R.data(), G.data(),
                        B.data(), cs, s.r, s.g, s.b, s.t_deg * kDegToRad, s.a, s.gamma,
                        s.rgamma, s.bgamma, s.ygamma);
  std::vector<Rgb> out(K);
  for (int i = 0; i < K; ++i) out[i] = {R[i], G[i], B[i]};
  return out;
}

// Each colour through the forward transform and straight back, as a palette entry.
std::vector<Rgb> RoundTrip(const std::vector<Rgb>& colours, int cs, const Settings& s) {
  int n = static_cast<int>(colours.size());
  std::vector<uint8_t> R(n), G(n), B(n);
  for (int i = 0; i < n; ++i) {
    R[i] = static_cast<uint8_t>(colours[i][0]);
    G[i] = static_cast<uint8_t>(colours[i][1]);
    B[i] = static_cast<uint8_t>(colours[i][2]);
  }
  std::vector<double> W1(n), W2(n), W3(n);
  ForwardTransform(n, R.data(), G.data(), B.data(), W1.data(), W2.data(), W3.data(), cs,
                   s.rgamma, s.gamma, s.bgamma, s.ygamma, s.a, s.t_deg * kDegToRad, s.r, s.g,
                   s.b);
  return Back(W1, W2, W3, cs, s);
}

std::vector<Rgb> Grid(int step) {
  std::vector<Rgb> g;
  for (int r = 0; r < 256; r += step)
    for (int gr = 0; gr < 256; gr += step)
      for (int b = 0; b < 256; b += step) g.push_back({r, gr, b});
  return g;
}

TEST(ChannelToByte, RoundsHalfUpAndClamps) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double v;
    int expected;
  } cases[] = {
      {0, 0},       {0.49, 0},     {0.5, 1},    {127.5, 128}, {254.5, 255}, {255.6, 255},
      {-0.4, 0},    {-0.6, 0},     {-7, 0},     {300, 255},   {1e300, 255}, {-1e300, 0},
      {inf, 255},   {-inf, 0},     {std::nan(""), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ChannelToByte(c.v), c.expected) << c.v;
}

TEST(PaletteBackConversion, RgbIdentityAndIndexedCopy) {
  const double w1[] = {17, 255, 0}, w2[] = {90, 255, 0}, w3[] = {200, 255, 0};
  std::vector<double> W1(w1, w1 + 3), W2(w2, w2 + 3), W3(w3, w3 + 3);
  std::vector<JYUSHIN_INDEX<double>> rec(3);
  uint8_t R[4] = {0, 0, 0, 77}, G[4] = {0, 0, 0, 77}, B[4] = {0, 0, 0, 77};
  PaletteBackConversion(3, W1.data(), W2.data(), W3.data(), rec.data(), R, G, B, 0, 1, 1, 1,
                        0, 0.001, 1, 1, 1, 1);
  const Rgb expected[] = {{200, 17, 90}, {255, 255, 255}, {0, 0, 0}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ((Rgb{R[i], G[i], B[i]}), expected[i]) << i;
    // The records keep the working values from before the conversion.
    EXPECT_EQ(rec[i].c1, w1[i]);
    EXPECT_EQ(rec[i].c2, w2[i]);
    EXPECT_EQ(rec[i].c3, w3[i]);
    EXPECT_EQ(rec[i].index, i);
  }
  EXPECT_EQ((Rgb{R[3], G[3], B[3]}), (Rgb{77, 77, 77}));  // only K entries are written
}

TEST(PaletteBackConversion, RoundTripAtUnitGammas) {
  std::vector<Rgb> grid = Grid(5);
  grid.push_back({29, 0, 238});
  for (int cs = 0; cs <= 9; ++cs) {
    std::vector<Rgb> back = RoundTrip(grid, cs, UnitGammas(cs));
    int moved = 0;
    for (size_t i = 0; i < grid.size(); ++i) {
      const Rgb& in = grid[i];
      const Rgb& out = back[i];
      if (in != out) ++moved;
      if (cs == 8) {
        // The dropped terms of the inverse YUV can cross the tone-curve threshold.
        for (int c = 0; c < 3; ++c) ASSERT_LE(std::abs(out[c] - in[c]), 1) << "cs 8 " << i;
      } else if (cs == 5) {
        // Only blue carries the + 0.5 of the inverse.
        ASSERT_EQ(out[0], in[0]) << "cs 5 " << i;
        ASSERT_EQ(out[1], in[1]) << "cs 5 " << i;
        ASSERT_LE(std::abs(out[2] - in[2]), 1) << "cs 5 " << i;
      } else {
        ASSERT_EQ(out, in) << "cs " << cs << " colour " << in[0] << "," << in[1] << "," << in[2];
      }
    }
    if (cs == 8) {
      EXPECT_EQ(back.back(), (Rgb{30, 0, 238}));
    } else if (cs == 5) {
      EXPECT_GT(moved, 0);  // the blue shift does happen
    }
  }
}

TEST(PaletteBackConversion, KnownShifts) {
  const struct {
    int cs;
    Settings s;
    Rgb in, out;
  } cases[] = {
      // A large S coefficient: black gains blue, and blue just past the top of
      // the S range has no inverse (q <= 0) and ends as 0.
      {5, {1, 1, 1, 1.1, 0.05, 5, 4, 7.5, 3}, {0, 0, 0}, {0, 0, 15}},
      {5, {1, 1, 1, 1.1, 0.05, 5, 4, 7.5, 3}, {255, 255, 255}, {255, 255, 0}},
      // Gamma 1.1 moves a dark byte's channel value below 30 while the forward
      // curve still takes the upper segment by the byte; the inverse does not.
      {7, kDefaults, {30, 30, 30}, {20, 20, 20}},
      {7, kDefaults, {34, 34, 34}, {30, 30, 30}},
      {4, kDefaults, {30, 30, 30}, {20, 20, 20}},
      {8, kDefaults, {34, 34, 34}, {30, 30, 30}},
      {7, kDefaults, {29, 29, 29}, {29, 29, 29}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RoundTrip({c.in}, c.cs, c.s)[0], c.out)
        << "cs " << c.cs << " from " << c.in[0] << "," << c.in[1] << "," << c.in[2];
}

TEST(PaletteBackConversion, MixingSpacesIgnoreTheAngle) {
  std::vector<Rgb> grid = Grid(15);
  for (int cs : {4, 9}) {
    Settings turned = kDefaults;
    turned.t_deg = 63;
    std::vector<double> W1(grid.size()), W2(grid.size()), W3(grid.size());
    for (size_t i = 0; i < grid.size(); ++i) {
      W1[i] = grid[i][1] * 6.5;  // arbitrary working values
      W2[i] = grid[i][2] * 2.5 - 100;
      W3[i] = grid[i][0] * 3.5 - 200;
    }
    EXPECT_EQ(Back(W1, W2, W3, cs, kDefaults), Back(W1, W2, W3, cs, turned)) << "cs " << cs;
  }
}

TEST(PaletteBackConversion, ChannelsWithoutRealValueBecomeZero) {
  const Settings luv = {1, 1, 1, 1, 0.001, 0, 1, 1, 1};
  // L* = 0 with chroma: divisions by zero in the inverse give NaN.
  EXPECT_EQ(Back({5}, {-3}, {0}, 2, luv)[0], (Rgb{0, 0, 0}));
  // Lightness gamma 1.1 of a negative a*: no real power.
  Settings lab = luv;
  lab.ygamma = 1.1;
  EXPECT_EQ(Back({-20}, {10}, {50}, 1, lab)[0], (Rgb{0, 0, 0}));
}

}  // namespace
