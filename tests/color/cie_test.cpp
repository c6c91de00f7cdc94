// Tests of the single-colour CIE L*a*b* / L*u*v* conversions.
#include "color/cie.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Conv = void (*)(double, double, double, double*, double*, double*);

// Each input is a grey, with one value used for all three channels. Lightness must match to 1e-9,
// while the chroma tolerance is set per case, as Lab white comes only near zero.
TEST(Cie, WhiteAndBlackPoints) {
  struct Case {
    const char* name;
    Conv f;
    double in, L, c1, c2, tol;
  } cases[] = {
      {"Lab white", RGBtoLAB, 255, 100, 0, 0, 0.01},
      {"Lab black", RGBtoLAB, 0, 0, 0, 0, 1e-12},
      // D50 reference chromaticities: white is not neutral in this Luv.
      {"Luv white", RGBtoLuv, 255, 100, -14.717, -25.650, 1e-3},
      {"Luv black", RGBtoLuv, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    double L, c1, c2;
    c.f(c.in, c.in, c.in, &L, &c1, &c2);
    EXPECT_NEAR(L, c.L, 1e-9) << c.name;
    EXPECT_NEAR(c1, c.c1, c.tol) << c.name;
    EXPECT_NEAR(c2, c.c2, c.tol) << c.name;
  }
}

TEST(Cie, InverseUndoesForwardInsideAndOutsideTheCube) {
  // Several colours lie outside 0 to 255, such as (-40, 120, 300). They return only if neither
  // direction clamps, so clamping belongs in the callers.
  const double colours[][3] = {{0, 0, 0},       {255, 255, 255}, {255, 0, 0},     {0, 255, 0},
                               {0, 0, 255},     {12, 200, 97},   {1, 2, 3},       {3, 0, 0},
                               {-40, 120, 300}, {400, -10, 60},  {128, 128, 128}, {250, 5, 180}};
  struct Pair {
    const char* name;
    Conv fwd, inv;
  } pairs[] = {{"Lab", RGBtoLAB, LABtoRGB}, {"Luv", RGBtoLuv, LuvtoRGB}};
  for (const Pair& p : pairs) {
    for (const auto& c : colours) {
      double L, x, y, R, G, B;
      p.fwd(c[0], c[1], c[2], &L, &x, &y);
      p.inv(L, x, y, &R, &G, &B);
      EXPECT_NEAR(R, c[0], 1e-9) << p.name << " " << c[0] << "," << c[1] << "," << c[2];
      EXPECT_NEAR(G, c[1], 1e-9) << p.name << " " << c[0] << "," << c[1] << "," << c[2];
      EXPECT_NEAR(B, c[2], 1e-9) << p.name << " " << c[0] << "," << c[1] << "," << c[2];
    }
  }
}

// Exact black must give exactly 0, though dividing zero chroma by 13*L would be 0/0; the black
// round trip in Luv depends on it.
TEST(Cie, LuvInverseAtZeroLightness) {
  double R, G, B;
  LuvtoRGB(0, 0, 0, &R, &G, &B);
  EXPECT_EQ(R, 0);
  EXPECT_EQ(G, 0);
  EXPECT_EQ(B, 0);
  // Chroma without lightness has no colour: the division by 13*L is left as is.
  LuvtoRGB(0, 5, -3, &R, &G, &B);
  // Infinity and NaN both count as not finite, so the test does not fix which one results.
  EXPECT_FALSE(std::isfinite(R));
  EXPECT_FALSE(std::isfinite(G));
  EXPECT_FALSE(std::isfinite(B));
}

} // namespace
