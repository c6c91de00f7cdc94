// Option values: whole numbers and reals, accepted only when the whole text
// is a number of the type.
#include "core/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "support/comma_locale.h"

namespace {

// Values just past either end of int32_t are refused, not clamped. Leading zeros stay decimal, so
// 007 is 7, and a sign alone is no number.
TEST(NumberText, WholeNumbers) {
  const struct {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {"16", 16},
      {"+16", 16},
      {"-1", -1},
      {"0", 0},
      {"-0", 0},
      {"007", 7},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", {}},
      {"-2147483649", {}},
      {"99999999999999999999", {}},
      {"16x", {}},
      {"16.7", {}},
      {"", {}},
      {" 16", {}},
      {"16 ", {}},
      {"0x10", {}},
      {"+", {}},
      {"-", {}},
      {"+-1", {}},
      {"1e3", {}},
      {"١٦", {}}, // Arabic-Indic digits are not decimal digits here
  };
  for (const auto& c : cases) {
    // No case has this value, so finding it afterwards shows that a refused text left the target
    // untouched.
    int32_t v = 12345;
    EXPECT_EQ(parse_whole_number(c.text, &v), c.value.has_value()) << '"' << c.text << '"';
    EXPECT_EQ(v, c.value.value_or(12345)) << '"' << c.text << '"';
  }
}

// Hexadecimal is accepted here, unlike for whole numbers: 0x1p2 is 1 * 2^2 = 4. Too small a number
// becomes 0, too large a one is refused.
TEST(NumberText, RealNumbers) {
  const struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"0.5", 0.5},       {".5", 0.5}, {"5e-1", 0.5},   {"4.", 4.0},  {"0x1p2", 4.0},
      {"-1e308", -1e308}, {"+2", 2.0}, {"1e-400", 0.0}, // underflow is still a finite number
      {"0,5", {}},        {"abc", {}}, {"", {}},        {"0.5 ", {}}, {" 0.5", {}},
      {"\t1", {}},        {"nan", {}}, {"-nan", {}},    {"inf", {}},  {"-infinity", {}},
      {"1e400", {}},      {"1e", {}},  {"0x", {}},      {".", {}},
  };
  for (const auto& c : cases) {
    double v = 12345;
    EXPECT_EQ(parse_real_number(c.text, &v), c.value.has_value()) << '"' << c.text << '"';
    EXPECT_EQ(v, c.value.value_or(12345)) << '"' << c.text << '"';
  }
}

TEST(NumberText, RealsIgnoreTheProcessLocale) {
  // Under a locale with a decimal comma, a parser that follows the locale would stop at the point
  // in 0.5 and accept 0,5 instead, so both texts are tried.
  CommaLocale comma;
  ASSERT_TRUE(comma.ok())
      << "localedef made no comma locale (tools/install-deps.sh installs locales)";
  double v = 0;
  EXPECT_TRUE(parse_real_number("0.5", &v));
  EXPECT_EQ(v, 0.5);
  EXPECT_FALSE(parse_real_number("0,5", &v));
}

} // namespace
