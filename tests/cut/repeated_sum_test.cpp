// RepeatedSum against the loop of additions it replaces, bit for bit.
#include "cut/repeated_sum.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

double Loop(double s, double v, uint64_t k) {
  for (; k > 0; --k) s += v;
  return s;
}

void ExpectBitsOf(double got, double s, double v, uint64_t k, const char* how) {
  const double want = Loop(s, v, k);
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << how << std::hexfloat << s << " + " << v << " x" << k;
    return;
  }
  EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want))
      << how << std::hexfloat << s << " + " << v << " x" << k << ": " << got << " vs " << want;
}

// RepeatedSum, and RepeatedSums with the case in one lane and its negation
// in the other (the jump's sign handling both ways in one call), with the
// processor's wide instructions (where it has them) and without.
void ExpectSameBits(double s, double v, uint64_t k) {
  ExpectBitsOf(RepeatedSum(s, v, k), s, v, k, "one: ");
  for (bool wide : {true, false}) {
    const bool before = AllowWideRepeatedSums(wide);
    double sums[2] = {s, -s};
    const double terms[2] = {v, -v};
    RepeatedSums<2>(sums, terms, k);
    AllowWideRepeatedSums(before);
    ExpectBitsOf(sums[0], s, v, k, wide ? "wide, lane 0: " : "lane 0: ");
    ExpectBitsOf(sums[1], -s, -v, k, wide ? "wide, lane 1: " : "lane 1: ");
  }
}

TEST(RepeatedSum, BoundaryCases) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kMin = std::numeric_limits<double>::min(); // smallest normal
  constexpr double kDenorm = std::numeric_limits<double>::denorm_min();
  const struct {
    double s, v;
    uint64_t k;
  } cases[] = {
      {0, 1, 0},        // no addition at all
      {0, 0.1, 100000}, // from zero, many binades up
      {-0.0, 0, 100},   // signed zeros
      {-0.0, -0.0, 100},
      {0x1p52, 0.5, 100000},     // ties: an even s stays where it is
      {0x1p52 + 1, 0.5, 100000}, // an odd s first becomes even
      {-0x1p52, -0.5, 100000},
      {0x1p52, 1.5, 100000},              // ties with an odd increment
      {0x1p53 - 1, 0.5, 1000},            // a tie at the top of a binade
      {0x1p53 - 2, 1, 1000},              // exact steps across a binade boundary
      {1, 0x1p-53, 100000},               // half an ulp below: nothing changes
      {1, 0x1.0000000000001p-53, 100000}, // just above half an ulp
      {1e9, 2500.123, 1000000},           // a sum of squares, as the thresholds make
      {-3e6, 0.7, 10000000},              // through zero and out again
      {2.5, -0.5, 1000},                  // exact steps down through zero
      {1e300, 1e290, 100000},             // towards overflow
      {1e308, 1e307, 1000},               // into infinity
      {kMin * 4, kMin / 3, 1000},         // near the subnormals
      {kMin, -kDenorm, 100000},           // down into the subnormals
      {1.0, 1e-320, 1000},                // a subnormal increment
      {kDenorm * 3, kDenorm, 100000},     // on the subnormals' grid
      {-kDenorm * 5000, kDenorm, 100000}, // through zero on it
      {-0.0, -kDenorm, 1000},
      {kMin / 2, kMin / 3, 1000}, // from the subnormals into the normals
      {kMin - kDenorm, kDenorm * 7, 100},
      {5.0, -0.0, 100000}, // zero increments
      {-0.0, 0.0, 100000},
      {kDenorm, -0.0, 100000},
      {1e200, 1e-300, 1000},    // an increment far below the grid
      {3.0, std::nan(""), 100}, // non-finite values
      {3.0, kInf, 100},
      {kInf, -1, 100},
  };
  for (const auto& c : cases) ExpectSameBits(c.s, c.v, c.k);
}

// Counts no loop could make in a test, where the answer is known: a zero
// increment changes nothing after its first addition, and on the subnormals'
// grid every addition is exact. Black and white pixels add zeros by the
// million.
TEST(RepeatedSum, HugeCountsOfZerosAndSubnormals) {
  constexpr double kDenorm = std::numeric_limits<double>::denorm_min();
  constexpr uint64_t kHuge = uint64_t{1} << 50;
  for (double s : {0.0, -0.0, 1.0, -2.5, kDenorm})
    for (double v : {0.0, -0.0})
      EXPECT_EQ(std::bit_cast<uint64_t>(RepeatedSum(s, v, kHuge)),
                std::bit_cast<uint64_t>(Loop(s, v, 1)))
          << s << " + " << v;
  EXPECT_EQ(RepeatedSum(kDenorm * 3, kDenorm, uint64_t{1} << 40), kDenorm * (3 + 0x1p40));
  EXPECT_EQ(RepeatedSum(-kDenorm * 3, -kDenorm * 2, uint64_t{1} << 40), -kDenorm * (3 + 0x1p41));
}

// Sums that reach either end of a binade within a few additions, of either
// sign, with steps that round up, down and to even: the jump must stop at
// the exact addition where the grid changes.
TEST(RepeatedSum, StepsUpToTheEdgesOfABinade) {
  const double fractions[] = {0, 0.25, 0.5, 0.75, 1, 1.25, 1.5, 2.25, 2.5, 3.75};
  for (double scale : {1.0, 0x1p-40})
    for (int m = 0; m <= 20; ++m)
      for (double base : {0x1p52 + m, 0x1p53 - m})
        for (double f : fractions)
          for (double sign : {1.0, -1.0})
            for (double dir : {1.0, -1.0})
              for (uint64_t k = 1; k <= 24; ++k)
                ExpectSameBits(sign * base * scale, dir * f * scale, k);
}

TEST(RepeatedSum, RandomAgainstTheLoop) {
  std::mt19937_64 rng(20240611);
  std::uniform_real_distribution<double> unit(-1, 1);
  for (int it = 0; it < 20000; ++it) {
    const int es = static_cast<int>(rng() % 120) - 60;
    const int ev = es - static_cast<int>(rng() % 70);
    double s = std::ldexp(unit(rng), es), v = std::ldexp(unit(rng), ev);
    switch (rng() % 6) {
      case 0: s = std::round(s), v = std::round(v * 8) / 8; break; // exact steps
      case 1: {                                                    // a tie for s's binade
        const double u = std::ldexp(1.0, std::ilogb(s) - 52);
        v = (2 * static_cast<double>(rng() % 7) + 1) * u / 2 * (rng() % 2 ? 1 : -1);
        break;
      }
      case 2: v = -s / static_cast<double>(1 + rng() % 1000); break; // crosses zero
      case 3: s = 0; break;
      default: break;
    }
    const uint64_t k = rng() % 50 == 0 ? rng() % 300000 : rng() % 3000;
    ExpectSameBits(s, v, k);
  }
}

} // namespace
