// What the results rely on from the compiler, the processor and the C
// library, checked on this machine. A port to a platform where one of these
// fails changes outputs even though every other test may still pass.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <ios>
#include <limits>
#include <random>
#include <vector>

namespace {

// Doubles of every magnitude and both signs, the special values included.
std::vector<double> ManyDoubles() {
  std::vector<double> xs = {0.0,
                            -0.0,
                            1.0,
                            -1.0,
                            0.5,
                            255.0,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::denorm_min(),
                            -std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::max(),
                            -std::numeric_limits<double>::max()};
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int i = 0; i < 200000; ++i) {
    const double x = std::ldexp(unit(rng), static_cast<int>(rng() % 2100) - 1075);
    xs.push_back(i % 2 ? -x : x);
  }
  return xs;
}

// The box priority and the lightness gamma skip pow for the exponents 1 and
// 0, which is only right if pow returns x and 1 for them exactly.
TEST(Platform, PowToTheFirstIsTheValueAndToTheZerothIsOne) {
  for (double x : ManyDoubles()) {
    const double p1 = std::pow(x, 1.0);
    ASSERT_EQ(p1, x) << std::hexfloat << x;
    ASSERT_EQ(std::signbit(p1), std::signbit(x)) << std::hexfloat << x;
    ASSERT_EQ(std::pow(x, 0.0), 1.0) << std::hexfloat << x;
  }
  EXPECT_TRUE(std::isnan(std::pow(std::nan(""), 1.0)));
  EXPECT_EQ(std::pow(std::nan(""), 0.0), 1.0);
}

// float and double are IEEE single and double precision, evaluated without
// excess precision, and long double carries the 64-bit significand that the
// extended-precision logarithm of the S-shaped tone curve is written for.
TEST(Platform, FloatingPointFormats) {
  EXPECT_TRUE(std::numeric_limits<float>::is_iec559);
  EXPECT_TRUE(std::numeric_limits<double>::is_iec559);
  EXPECT_EQ(FLT_EVAL_METHOD, 0);
  EXPECT_EQ(std::numeric_limits<long double>::digits, 64);
  // (1 + 2^-27)(1 - 2^-27) = 1 - 2^-54 rounds to 1, so the sum is 0; a fused
  // multiply-add, which the build forbids, would give -2^-54.
  const double a = 1.0 + 0x1p-27, b = 1.0 - 0x1p-27, c = -1.0;
  EXPECT_EQ(a * b + c, 0.0) << "the product was not rounded before the sum";
}

// K-means reseeds empty entries from rand() without a seed; the expected
// outputs hold the C library's sequence for its default seed 1.
TEST(Platform, RandomSequenceOfTheDefaultSeed) {
  std::srand(1);
  const int first[] = {1804289383, 846930886, 1681692777, 1714636915, 1957747793};
  for (int want : first) EXPECT_EQ(std::rand(), want);
  EXPECT_EQ(RAND_MAX, 2147483647);
}

} // namespace
