// The numeric helpers and the time text shared by the stages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "common/numeric.h"
#include "common/time_text.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

// A plain cast of NaN, or of a value whose truncation does not fit int32_t, is undefined in C++,
// so those inputs need fixed results. 2147483647.5 and -2147483648.9 lie just past the ends and
// truncate to exactly INT32_MAX and INT32_MIN.
TEST(TruncToInt32, TowardZeroSaturatingNanToZero) {
  const struct {
    double v;
    int32_t expected;
  } cases[] = {
      {0.9, 0},
      {-0.9, 0},
      {7.99, 7},
      {-7.99, -7},
      {2147483646.9, 2147483646},
      {2147483647.5, INT32_MAX},
      {-2147483648.9, INT32_MIN},
      {1e300, INT32_MAX},
      {-1e300, INT32_MIN},
      {kInf, INT32_MAX},
      {-kInf, INT32_MIN},
      {std::nan(""), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TruncToInt32(c.v), c.expected) << c.v;
}

TEST(F32, RoundsToTheNearestSinglePrecisionValue) {
  EXPECT_EQ(F32(0.1), 0x1.99999ap-4);
  EXPECT_EQ(F32(4.1), 0x1.066666p+2);
  // Singles just above 1 are 2^-23 apart, so 2^-24 is halfway to the next; the extra 2^-40 on the
  // line below tips it upward.
  EXPECT_EQ(F32(1 + 0x1p-24), 1.0); // a tie goes to even
  EXPECT_EQ(F32(1 + 0x1p-24 + 0x1p-40), 1 + 0x1p-23);
  EXPECT_EQ(F32(255.0), 255.0);
  EXPECT_EQ(F32(1e300), kInf);
}

TEST(ChannelToByte, RoundsHalfUpAndClamps) {
  const struct {
    double v;
    int expected;
  } cases[] = {
      {0, 0},       {0.49, 0},   {0.5, 1},    {127.5, 128}, {254.5, 255},
      {255.6, 255}, {-0.4, 0},   {-0.6, 0},   {-7, 0},      {300, 255},
      {1e300, 255}, {-1e300, 0}, {kInf, 255}, {-kInf, 0},   {std::nan(""), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ChannelToByte(c.v), c.expected) << c.v;
}

TEST(TimeText, CtimeFormOrALoneNewline) {
  const char* saved = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv. The zone is process-wide, so it
  // is put back at the end, and a TZ that was unset is unset again rather than left empty.
  const std::string before = saved ? saved : "";
  setenv("TZ", "UTC", 1);
  tzset();
  char text[kTimeTextSize];
  TimeText(365 * 86400, text);
  EXPECT_STREQ(text, "Fri Jan  1 00:00:00 1971\n");
  EXPECT_EQ(std::strlen(text), kTimeTextLength);
  // A year that does not fit the form.
  TimeText(std::numeric_limits<time_t>::max(), text);
  EXPECT_STREQ(text, "\n");
  if (saved)
    setenv("TZ", before.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

} // namespace
