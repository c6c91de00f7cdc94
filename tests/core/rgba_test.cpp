// The four-channel quantizer: what it keeps exactly (alpha 0 and 255, the
// one transparent entry), what it ignores (the colour under alpha 0, the
// thread count), and the four-dimensional statistics it is built on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "color/prefilter_alpha.h"
#include "common/time_text.h"
#include "core/control_data.h"
#include "core/quantize.h"
#include "cut/split4.h"
#include "cut/stats4.h"
#include "support/console_capture.h"

namespace {

struct Rgba {
  int w = 0, h = 0;
  std::vector<uint8_t> R, G, B, A;
};

// 41x33: an antialiased disc of a colour gradient, a soft black shadow
// (alpha 0 to 80) beside it, a strip of alpha alone ramping, and random
// colours under every fully transparent pixel.
Rgba Scene(uint32_t seed) {
  Rgba s;
  s.w = 41, s.h = 33;
  const size_t n = size_t(s.w) * s.h;
  s.R.resize(n), s.G.resize(n), s.B.resize(n), s.A.resize(n);
  uint32_t state = seed;
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      const size_t i = size_t(y) * s.w + x;
      const double d = std::hypot(x - 16.3, y - 15.7);
      const double disc = std::clamp((12.0 - d) * 96 + 128, 0.0, 255.0);
      const double shadow = std::clamp((14.0 - std::hypot(x - 20.0, y - 19.0)) * 10, 0.0, 80.0);
      uint8_t r = uint8_t(x * 6), g = uint8_t(255 - y * 7), b = uint8_t((x + y) * 3), a = 0;
      if (disc > 0) {
        a = uint8_t(disc);
      } else if (shadow > 0) {
        r = g = b = 0, a = uint8_t(shadow);
      } else if (y >= 30) {
        r = 30, g = 60, b = 200, a = uint8_t(x * 6);
      }
      if (a == 0) {
        state = state * 1664525u + 1013904223u;
        r = uint8_t(state >> 8), g = uint8_t(state >> 16), b = uint8_t(state >> 24);
      }
      s.R[i] = r, s.G[i] = g, s.B[i] = b, s.A[i] = a;
    }
  return s;
}

struct Result {
  std::vector<int32_t> index;
  std::vector<uint8_t> palR, palG, palB, palA;
  std::string out;
};

Result Quantize(Rgba s, const control_data& cd, int threads) {
  Result r;
  r.index.resize(s.R.size());
  const size_t K = size_t(cd.irosuu);
  r.palR.resize(K), r.palG.resize(K), r.palB.resize(K), r.palA.resize(K);
  char kmStart[kTimeTextSize], kmEnd[kTimeTextSize];
  CapturedConsole console;
  RunContext ctx;
  ctx.console = console.console();
  ctx.threads = threads;
  RunMedianCut(
      cd, {s.w, s.h, s.R.data(), s.G.data(), s.B.data(), s.A.data()},
      {r.index.data(), r.palR.data(), r.palG.data(), r.palB.data(), kmStart, kmEnd, r.palA.data()},
      0, ctx);
  r.out = console.out;
  return r;
}

bool Same(const Result& a, const Result& b) {
  return a.index == b.index && a.palR == b.palR && a.palG == b.palG && a.palB == b.palB &&
         a.palA == b.palA;
}

struct Settings {
  const char* what;
  void (*set)(control_data*);
};
const Settings kSettings[] = {
    {"defaults", [](control_data*) {}},
    {"4 colours", [](control_data* cd) { cd->irosuu = 4; }},
    {"2 colours", [](control_data* cd) { cd->irosuu = 2; }},
    {"nearest, k-means",
     [](control_data* cd) {
       cd->edon = 0;
       cd->kmon = 1;
     }},
    {"RGB diffusion, Stucki, full strength",
     [](control_data* cd) {
       cd->edon = 1;
       cd->dither = 2;
       cd->per = 1;
     }},
    {"Otsu, extent", [](control_data* cd) { cd->omh = 0, cd->bun = 4; }},
    {"median, variance", [](control_data* cd) { cd->omh = 1, cd->bun = 3; }},
    {"mean, distance-count", [](control_data* cd) { cd->omh = 2, cd->bun = 0; }},
    {"otsu-real, extent-count, lab",
     [](control_data* cd) { cd->omh = 3, cd->bun = 5, cd->cs = 1, cd->ygamma = 1; }},
    {"likeness, smoothed, clamped",
     [](control_data* cd) { cd->edge = 4, cd->lpfon = 1, cd->hasyori = 20, cd->irosuu = 64; }},
};

TEST(Rgba, AlphaZeroAndOpaqueAreKeptAndTheColourUnderAlphaZeroIsIgnored) {
  const Rgba scene = Scene(1), other = Scene(99);
  for (const Settings& s : kSettings) {
    SCOPED_TRACE(s.what);
    control_data cd;
    set_defaults(&cd);
    cd.irosuu = 16;
    s.set(&cd);
    const Result r = Quantize(scene, cd, 1);
    const int K = cd.irosuu, transparentEntry = K - 1;
    EXPECT_EQ(r.palA[transparentEntry], 0);
    EXPECT_EQ(r.palR[transparentEntry] | r.palG[transparentEntry] | r.palB[transparentEntry], 0);
    size_t wrong = 0;
    for (size_t i = 0; i < scene.A.size(); ++i) {
      const int k = r.index[i];
      ASSERT_TRUE(k >= 0 && k < K);
      if (scene.A[i] == 0) wrong += k != transparentEntry;
      if (scene.A[i] == 255) wrong += r.palA[k] != 255;
      if (scene.A[i] != 0) wrong += k != transparentEntry && r.palA[k] == 0;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(Same(r, Quantize(other, cd, 1)));
    EXPECT_TRUE(Same(r, Quantize(scene, cd, 4)));
  }
}

TEST(Rgba, TheCountLineAndTranslucentEntries) {
  control_data cd;
  set_defaults(&cd);
  cd.irosuu = 32;
  const Rgba scene = Scene(1);
  int transparent = 0, translucent = 0;
  for (uint8_t a : scene.A) transparent += a == 0, translucent += a != 0 && a != 255;
  const Result r = Quantize(scene, cd, 1);
  EXPECT_EQ(r.out.find("transparent=" + std::to_string(transparent) +
                       ",translucent=" + std::to_string(translucent) + "\n"),
            0u)
      << r.out;
  // The shadow and the ramp are seen: some entries are translucent.
  int entries = 0;
  for (uint8_t a : r.palA) entries += a != 0 && a != 255;
  EXPECT_GT(entries, 3);
}

TEST(Rgba, WithoutTransparentPixelsNoEntryIsSetAside) {
  Rgba s = Scene(1);
  for (uint8_t& a : s.A) a = a == 0 ? 128 : a;
  control_data cd;
  set_defaults(&cd);
  cd.irosuu = 8;
  const Result r = Quantize(s, cd, 1);
  for (uint8_t a : r.palA) EXPECT_NE(a, 0);
}

TEST(Rgba, ASingleBoxBesideTheTransparentEntryIsTheOpaquePixelsColour) {
  // Two colours, one of them transparent: the other is an opaque entry (the
  // opaque pixel must take it), of the opaque pixels' colour alone.
  Rgba s;
  s.w = 3, s.h = 1;
  s.R = {10, 255, 7}, s.G = {200, 0, 7}, s.B = {30, 0, 7}, s.A = {128, 255, 0};
  for (int edon : {0, 1, 2}) {
    control_data cd;
    set_defaults(&cd);
    cd.irosuu = 2;
    cd.edon = edon;
    const Result r = Quantize(s, cd, 1);
    EXPECT_EQ(r.index[1], 0);
    EXPECT_EQ(r.index[2], 1);
    EXPECT_EQ(r.palR[0], 255);
    EXPECT_EQ(r.palG[0], 0);
    EXPECT_EQ(r.palB[0], 0);
    EXPECT_EQ(r.palA[0], 255);
  }
}

TEST(Rgba, SmoothingTakesNoColourFromTransparentNeighbours) {
  // A red pixel amid transparent green ones keeps its colour and alpha.
  std::vector<uint8_t> R(9, 0), G(9, 255), B(9, 0), A(9, 0);
  R[4] = 255, G[4] = 0, A[4] = 255;
  LowPassFilterAlpha(3, 3, R.data(), G.data(), B.data(), A.data(), 0.5);
  EXPECT_EQ(R[4], 255);
  EXPECT_EQ(G[4], 0);
  EXPECT_EQ(A[4], 255);
}

TEST(Rgba, JacobiOnFourAxes) {
  // A diagonal matrix needs no rotation; the first strictly greatest wins.
  const double diag[4][4] = {{1, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 2}};
  Quad axis;
  double lambda;
  ASSERT_EQ(PrincipalAxis4(diag, &axis, &lambda), 0);
  EXPECT_EQ(axis, (Quad{0, 1, 0, 0}));
  EXPECT_EQ(lambda, 4);
  // One rotation on (0, 1) brings the eigenvalues 1 and 3 (and 5 on the
  // fourth axis once it is coupled to the third).
  const double m[4][4] = {{2, 1, 0, 0}, {1, 2, 0, 0}, {0, 0, 4, 1}, {0, 0, 1, 4}};
  double D[4][4], V[4][4];
  ASSERT_EQ(Jacobi4(1000, 1e-10, m, D, V), 0);
  ASSERT_EQ(PrincipalAxis4(m, &axis, &lambda), 0);
  EXPECT_NEAR(lambda, 5, 1e-12);
  EXPECT_NEAR(std::fabs(axis[2]), std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(std::fabs(axis[3]), std::sqrt(0.5), 1e-12);
  // Every column of V is an eigenvector: m v = d v.
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 4; ++i) {
      double mv = 0;
      for (int j = 0; j < 4; ++j) mv += m[i][j] * V[j][k];
      EXPECT_NEAR(mv, D[k][k] * V[i][k], 1e-12);
    }
}

TEST(Rgba, ThresholdsOnWeightedProjections) {
  const RunContext ctx;
  struct Case {
    std::vector<double> x;
    std::vector<int64_t> count;
    int omh, expected;
  } cases[] = {
      // As the three-channel cut: the first of equal candidates wins.
      {{-2.5, -2, -1.5, 1.5, 2, 2.5}, {1, 1, 1, 1, 1, 1}, 3, -1},
      {{-2.5, -2, -1.5, 1.5, 2, 2.5}, {1, 1, 1, 1, 1, 1}, 4, -1},
      {{-0.5, 0.7}, {1, 1}, 4, 0}, // no candidate
      {{-0.5, 1.2, 2.7}, {1, 1, 1}, 3, 1},
      // Weight moves the cut: many pixels at 3 keep the split below them.
      {{-3, 0, 3}, {1, 1, 1}, 4, -2},
      {{-3, 0, 3}, {1, 1, 50}, 4, 1},
      {{0, 0, 1, 9, 10, 10}, {1, 1, 1, 1, 1, 1}, 0, 2}, // Otsu on rounded values
      {{0, 1, 9, 10}, {2, 1, 1, 2}, 0, 2},              // the same by counts
      {{1, 2, 3, 4}, {1, 1, 1, 1}, 2, 0},               // the mean
  };
  for (const Case& c : cases) {
    std::vector<Quad> centred;
    for (double x : c.x) centred.push_back({x, 0, 0, 0});
    EXPECT_EQ(Threshold4(int(c.x.size()), c.x.data(), centred.data(), c.count.data(), c.omh, ctx),
              c.expected)
        << "omh " << c.omh << ", first x " << c.x[0];
  }
}

} // namespace
