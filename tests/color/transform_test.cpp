// Tests of the forward colour transform: the table-driven version against the
// step-by-step reference, and values known from first principles.
#include "color/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "color/forward_reference.h"

namespace {

// Runs the same pixels through ForwardTransform, its interleaved form and the reference, and
// compares the resulting doubles bit for bit. Planes holds the input bytes, Settings the
// parameters and Working the three output planes; Forward joins them and picks the implementation.
// The interleaved form is checked against ForwardTransform, which the first test ties to the
// reference. The remaining tests use hand-computed values and the spaces that ignore the angle, so
// they do not depend on the reference.
struct Planes {
  std::vector<uint8_t> R, G, B;
  int n() const { return static_cast<int>(R.size()); }
  void Add(int r, int g, int b) {
    R.push_back(static_cast<uint8_t>(r));
    G.push_back(static_cast<uint8_t>(g));
    B.push_back(static_cast<uint8_t>(b));
  }
};

// The field order matters, as the tests fill this by position. The angle t_deg is in degrees and
// is converted only at the call; r, g and b are real-valued parameters, not colour bytes.
struct Settings {
  double rgamma, gamma, bgamma, ygamma, a, t_deg, r, g, b;
};

struct Working {
  std::vector<double> W1, W2, W3;
};

Working Forward(const Planes& p, int cs, const Settings& s, bool reference = false) {
  int n = p.n();
  Working w{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n)};
  // Both functions must keep the same signature, or this choice between them no longer compiles.
  auto f = reference ? ForwardTransformReference : ForwardTransform;
  f(n, p.R.data(), p.G.data(), p.B.data(), w.W1.data(), w.W2.data(), w.W3.data(), cs, s.rgamma,
    s.gamma, s.bgamma, s.ygamma, s.a, s.t_deg * kDegToRad, s.r, s.g, s.b);
  return w;
}

// Comparing bytes lets a NaN match a NaN of the same bits, which == would reject and the a = 0
// settings need; it also tells 0 from -0. Sizes are compared first so that memcmp stays within
// both vectors.
bool SameBits(const std::vector<double>& x, const std::vector<double>& y) {
  return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

// Every byte value in every channel, in many combinations, plus random colours
// and repeats of earlier colours near and far (memo hits and evicted entries).
Planes ByteCoverage() {
  Planes p;
  // Red and green run through all 65536 pairs. Blue follows red, and as 151 is odd it takes each
  // byte value once per 256 steps: i = 0, 1, 2 give 7, 158, 53.
  for (int i = 0; i < 65536; ++i) p.Add(i & 255, i >> 8, (i * 151 + 7) & 255);
  std::mt19937 rng(12345);
  // C++ leaves the order of the three draws open, so the colours may vary between compilers; the
  // comparisons hold regardless, since both sides get the same planes.
  for (int i = 0; i < 4096; ++i) p.Add(rng() & 255, rng() & 255, rng() & 255);
  for (int i = 0; i < 8192; ++i) {
    // The range grows with the planes, so a repeat may itself be repeated. The total is 65536 +
    // 4096 + 3 * 8192 = 94208 pixels.
    int j = static_cast<int>(rng() % p.R.size());
    // Add takes its arguments by value, so the elements are read before push_back can move the
    // storage.
    for (int k = 0; k < 3; ++k) p.Add(p.R[j], p.G[j], p.B[j]);
  }
  return p;
}

const Settings kDefaults = {1.1, 1.1, 1.1, 1.1, 0.001, 5.0, 4.0, 7.5, 3.0};

TEST(ForwardTransform, TablesMatchDirectExpressionBitForBit) {
  const Settings settings[] = {
      kDefaults,
      {1, 1, 1, 1, 0.001, 0, 1, 1, 1},
      {0.45, 2.2, 1.7, 0.8, 0.05, 37, 2, 0.5, 9}, // gammas move c' across 30
      {1.3, 0.7, 1.0, 1.0, -0.03, -20, 1, 3, 1},  // mirrored S curve
      {1.1, 1.1, 1.1, 1.1, 0, 5, 4, 7.5, 3},      // a = 0: NaN in cs 5 and 6
  };
  const Planes p = ByteCoverage();
  for (int cs = 0; cs <= 9; ++cs) {
    for (const Settings& s : settings) {
      Working fast = Forward(p, cs, s), ref = Forward(p, cs, s, true);
      EXPECT_TRUE(SameBits(fast.W1, ref.W1)) << "cs " << cs << " a " << s.a << " gamma " << s.gamma;
      EXPECT_TRUE(SameBits(fast.W2, ref.W2)) << "cs " << cs << " a " << s.a << " gamma " << s.gamma;
      EXPECT_TRUE(SameBits(fast.W3, ref.W3)) << "cs " << cs << " a " << s.a << " gamma " << s.gamma;
    }
  }
}

TEST(ForwardTransform, InterleavedGivesThePlanesBits) {
  const Settings settings[] = {
      kDefaults, {0.45, 2.2, 1.7, 0.8, 0.05, 37, 2, 0.5, 9}, {1.1, 1.1, 1.1, 1.1, 0, 5, 4, 7.5, 3}};
  const Planes p = ByteCoverage();
  const int n = p.n();
  for (int cs = 0; cs <= 9; ++cs) {
    for (const Settings& s : settings) {
      const Working planes = Forward(p, cs, s);
      // The cast comes before the multiplication, so the size is computed in size_t rather than
      // int.
      std::vector<double> w(3 * size_t(n));
      ForwardTransformInterleaved(n, p.R.data(), p.G.data(), p.B.data(), w.data(), cs, s.rgamma,
                                  s.gamma, s.bgamma, s.ygamma, s.a, s.t_deg * kDegToRad, s.r, s.g,
                                  s.b);
      Working split{std::vector<double>(n), std::vector<double>(n), std::vector<double>(n)};
      // Pixel i occupies w[3i] to w[3i + 2], so pixel 1 is read from w[3], w[4] and w[5].
      for (int i = 0; i < n; ++i)
        split.W1[i] = w[3 * i], split.W2[i] = w[3 * i + 1], split.W3[i] = w[3 * i + 2];
      EXPECT_TRUE(SameBits(split.W1, planes.W1)) << "cs " << cs << " a " << s.a;
      EXPECT_TRUE(SameBits(split.W2, planes.W2)) << "cs " << cs << " a " << s.a;
      EXPECT_TRUE(SameBits(split.W3, planes.W3)) << "cs " << cs << " a " << s.a;
    }
  }
}

TEST(ForwardTransform, KnownValues) {
  Planes p;
  p.Add(0, 0, 0);
  p.Add(200, 17, 90);
  p.Add(255, 255, 255);

  // RGB at unit settings: the working planes are the bytes (G, B, R).
  Working w = Forward(p, 0, {1, 1, 1, 1, 0.001, 0, 1, 1, 1});
  // The pixel (200, 17, 90) must give W1 = 17, W2 = 90 and W3 = 200, exactly.
  for (int i = 0; i < p.n(); ++i) {
    EXPECT_EQ(w.W1[i], p.G[i]);
    EXPECT_EQ(w.W2[i], p.B[i]);
    EXPECT_EQ(w.W3[i], p.R[i]);
  }

  // YUV black: Y 0, U = V = 128, turned about the origin of U and V.
  w = Forward(p, 3, {1.1, 1.1, 1.1, 1.1, 0.001, 5, 1, 1, 1});
  // At 5 degrees s is about 0.0872 and c about 0.9962, so W2 is near 116.36 and W3 near 138.67.
  double s = std::sin(5 * kDegToRad), c = std::cos(5 * kDegToRad);
  EXPECT_EQ(w.W1[0], 0);
  EXPECT_DOUBLE_EQ(w.W2[0], 128 * c - 128 * s);
  EXPECT_DOUBLE_EQ(w.W3[0], 128 * s + 128 * c);

  // a = 0 makes the S curve 0/0 for every pixel.
  for (int cs : {5, 6}) {
    w = Forward(p, cs, {1, 1, 1, 1, 0, 5, 1, 1, 1});
    for (int i = 0; i < p.n(); ++i) EXPECT_TRUE(std::isnan(w.W2[i])) << "cs " << cs;
  }
}

TEST(ForwardTransform, ChromaMixingSpacesIgnoreTheAngle) {
  const Planes p = ByteCoverage();
  for (int cs : {4, 9}) {
    Settings turned = kDefaults;
    // Only the angle differs from kDefaults, 63 degrees against 5, so any differing bit comes from
    // it.
    turned.t_deg = 63;
    Working w0 = Forward(p, cs, kDefaults), w1 = Forward(p, cs, turned);
    EXPECT_TRUE(SameBits(w0.W1, w1.W1)) << "cs " << cs;
    EXPECT_TRUE(SameBits(w0.W2, w1.W2)) << "cs " << cs;
    EXPECT_TRUE(SameBits(w0.W3, w1.W3)) << "cs " << cs;
  }
}

} // namespace
