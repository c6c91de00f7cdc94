// PSNR, mean CIEDE2000 and colour count of whole images, the caches and
// threads against a plain per-pixel computation, and the report text.
#include "quality/quality.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "color/ciede2000.h"

namespace {

// The three planes stay the same length only when pixels go in through Add, and n() relies on that
// by reading R's size alone.
struct Image {
  std::vector<uint8_t> R, G, B;
  int n() const { return int(R.size()); }
  void Add(uint8_t r, uint8_t g, uint8_t b) {
    R.push_back(r);
    G.push_back(g);
    B.push_back(b);
  }
};

// The pixel count comes from `in` alone, so `out` must hold at least as many pixels; nothing here
// checks it.
QualityFigures Measure(const Image& in, const Image& out, int threads = 1) {
  return MeasureQuality(in.n(), in.R.data(), in.G.data(), in.B.data(), out.R.data(), out.G.data(),
                        out.B.data(), threads);
}

TEST(MeasureQuality, WorkedCases) {
  const double inf = INFINITY;
  struct Case {
    const char* name;
    std::vector<std::array<uint8_t, 3>> in, out;
    double psnr;
    int colors;
  };
  // In the last case the squared differences are 1, 1 and 4 + 1, so 7 over 9 samples, and three
  // different inputs still count as one colour because only the output is counted.
  const Case cases[] = {
      {"identical", {{1, 2, 3}, {200, 100, 0}}, {{1, 2, 3}, {200, 100, 0}}, inf, 2},
      // MSE 1: 20·log10(255)
      {"every sample off by one",
       {{0, 0, 0}, {9, 9, 9}},
       {{1, 1, 1}, {8, 10, 8}},
       48.130803608679,
       2},
      // MSE 255²/6: 10·log10(6)
      {"one sample off by 255",
       {{0, 0, 0}, {5, 5, 5}},
       {{255, 0, 0}, {5, 5, 5}},
       7.781512503837,
       2},
      {"one output colour",
       {{0, 0, 0}, {0, 0, 2}, {0, 2, 0}},
       {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}},
       10 * std::log10(255.0 * 255.0 / (7 / 9.0)),
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image in, out;
    for (auto p : c.in) in.Add(p[0], p[1], p[2]);
    for (auto p : c.out) out.Add(p[0], p[1], p[2]);
    const QualityFigures q = Measure(in, out);
    // Infinity minus infinity is NaN, which measures no closeness, so an infinite PSNR is compared
    // by equality.
    if (std::isinf(c.psnr))
      EXPECT_EQ(q.psnr, inf);
    else
      EXPECT_NEAR(q.psnr, c.psnr, 1e-9);
    EXPECT_EQ(q.colors, c.colors);
    double sum = 0;
    for (int p = 0; p < in.n(); ++p)
      sum +=
          CIEDE2000(SrgbToLab(in.R[p], in.G[p], in.B[p]), SrgbToLab(out.R[p], out.G[p], out.B[p]));
    EXPECT_DOUBLE_EQ(q.mean_de2000, sum / in.n());
  }
}

// With a count of 0 the planes may be null, and the mean must come out as 0 rather than the NaN of
// 0/0.
TEST(MeasureQuality, EmptyImageIsAsIdentical) {
  const QualityFigures q = MeasureQuality(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(q.psnr, INFINITY);
  EXPECT_EQ(q.mean_de2000, 0.0);
  EXPECT_EQ(q.colors, 0);
}

// Several partial sums, colours that collide in the caches and repeat in runs,
// unchanged pixels among changed ones: the figures must match a plain
// computation, and be the same bits for every thread count.
TEST(MeasureQuality, CachesAndThreadsAgreeWithPlainComputation) {
  std::mt19937 rng(11);
  std::vector<std::array<uint8_t, 3>> inputs(5000), outputs(300);
  for (auto& c : inputs) c = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
  for (auto& c : outputs) c = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
  Image in, out;
  const int n = 3 * 65536 + 1234;
  while (in.n() < n) {
    const auto a = inputs[rng() % inputs.size()];
    // About a quarter of the runs keep their input colour and so add nothing to either sum.
    const auto b = rng() % 4 == 0 ? a : outputs[rng() % outputs.size()];
    // The second condition cuts the last run short, so both images end at exactly n = 197842
    // pixels.
    for (int run = 1 + rng() % 5; run > 0 && in.n() < n; --run) {
      in.Add(a[0], a[1], a[2]);
      out.Add(b[0], b[1], b[2]);
    }
  }
  double sum = 0, sse = 0;
  // One flag for each 24-bit colour; (1, 2, 3) packs to 0x010203.
  std::vector<bool> seen(1 << 24);
  int colors = 0;
  for (int p = 0; p < n; ++p) {
    sum += CIEDE2000(SrgbToLab(in.R[p], in.G[p], in.B[p]), SrgbToLab(out.R[p], out.G[p], out.B[p]));
    // The bytes promote to int, so x - y may be negative before squaring. The total can reach
    // about 3.9e10, too much for a 32-bit int, but a double holds such whole numbers exactly.
    for (auto [x, y] : {std::pair{in.R[p], out.R[p]}, {in.G[p], out.G[p]}, {in.B[p], out.B[p]}})
      sse += (x - y) * (x - y);
    const int c = out.R[p] << 16 | out.G[p] << 8 | out.B[p];
    if (!seen[c]) seen[c] = true, ++colors;
  }
  const QualityFigures one = Measure(in, out, 1);
  // Adding the same terms in another grouping rounds differently, hence a relative tolerance here,
  // while the thread counts below must match exactly.
  EXPECT_NEAR(one.mean_de2000, sum / n, 1e-12 * (sum / n));
  EXPECT_DOUBLE_EQ(one.psnr, 10 * std::log10(255.0 * 255.0 / (sse / (3.0 * n))));
  EXPECT_EQ(one.colors, colors);
  for (int threads : {0, 2, 3, 4, 16}) {
    const QualityFigures q = Measure(in, out, threads);
    EXPECT_EQ(q.mean_de2000, one.mean_de2000) << threads;
    EXPECT_EQ(q.psnr, one.psnr) << threads;
    EXPECT_EQ(q.colors, one.colors) << threads;
  }
}

// 34.5249 rounds down to 34.52 and 1.87351 up to 1.874; a count of 1 takes the singular.
TEST(QualityText, FiniteAndInfinitePsnr) {
  EXPECT_EQ(QualityText({34.5249, 1.87351, 256}),
            "PSNR 34.52 dB, mean CIEDE2000 1.874, 256 colours");
  EXPECT_EQ(QualityText({INFINITY, 0, 1}), "PSNR inf dB, mean CIEDE2000 0.000, 1 colour");
}

} // namespace
