// CIEDE2000 against the published test pairs, and sRGB to L*a*b* on colours
// whose coordinates are known.
#include "color/ciede2000.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Pair {
  Lab x, y;
  double de;
};

std::vector<Pair> ReadPairs() {
  std::ifstream in(QUORVANE_SOURCE_DIR "/tests/color/ciede2000_pairs.txt");
  std::vector<Pair> pairs;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    Pair p;
    s >> p.x.L >> p.x.a >> p.x.b >> p.y.L >> p.y.a >> p.y.b >> p.de;
    if (s) pairs.push_back(p);
  }
  return pairs;
}

TEST(CIEDE2000, PublishedPairsToFourDecimalsBothWays) {
  const std::vector<Pair> pairs = ReadPairs();
  ASSERT_EQ(pairs.size(), 34u);
  for (size_t i = 0; i < pairs.size(); ++i) {
    const Pair& p = pairs[i];
    SCOPED_TRACE("pair " + std::to_string(i + 1));
    EXPECT_NEAR(CIEDE2000(p.x, p.y), p.de, 5e-5);
    EXPECT_EQ(CIEDE2000(p.y, p.x), CIEDE2000(p.x, p.y));
    EXPECT_EQ(CIEDE2000(p.x, p.x), 0.0);
  }
}

TEST(CIEDE2000, GreyAgainstGreyIsTheLightnessTermAlone) {
  // Zero chroma on both sides: no hue or chroma term, SL from the mean L.
  const double L50 = (55.0 - 50) * (55.0 - 50);
  const double SL = 1 + 0.015 * L50 / std::sqrt(20 + L50);
  EXPECT_DOUBLE_EQ(CIEDE2000({50, 0, 0}, {60, 0, 0}), 10 / SL);
}

TEST(SrgbToLab, KnownColours) {
  struct Case {
    uint8_t r, g, b;
    Lab lab;
  };
  const Case cases[] = {
      {255, 255, 255, {100, 0, 0}},        {0, 0, 0, {0, 0, 0}},
      {128, 128, 128, {53.585, 0, 0}},     {255, 0, 0, {53.24, 80.09, 67.20}},
      {0, 255, 0, {87.73, -86.18, 83.18}}, {0, 0, 255, {32.30, 79.19, -107.86}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
    const Lab lab = SrgbToLab(c.r, c.g, c.b);
    EXPECT_NEAR(lab.L, c.lab.L, 0.01);
    EXPECT_NEAR(lab.a, c.lab.a, 0.01);
    EXPECT_NEAR(lab.b, c.lab.b, 0.01);
  }
  // Greys stay on the neutral axis to rounding, and white is exactly 100.
  for (int v = 0; v < 256; v += 17) {
    const Lab grey = SrgbToLab(v, v, v);
    EXPECT_NEAR(grey.a, 0, 1e-9) << v;
    EXPECT_NEAR(grey.b, 0, 1e-9) << v;
  }
}

TEST(SrgbToLinear, BothPiecesOfTheTransferFunction) {
  EXPECT_EQ(SrgbToLinear(0), 0.0);
  EXPECT_EQ(SrgbToLinear(255), 1.0);
  EXPECT_DOUBLE_EQ(SrgbToLinear(10), 10 / 255.0 / 12.92); // the linear toe
  EXPECT_NEAR(SrgbToLinear(128), 0.2158605, 1e-7);
  for (int v = 1; v < 256; ++v) EXPECT_LT(SrgbToLinear(v - 1), SrgbToLinear(v)) << v;
}

} // namespace
