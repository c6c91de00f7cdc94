// The host program's locale changes nothing: the library reads and prints
// numbers as the command line does, whose process never sets a locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "cli/run_binary.h"
#include "lib/lib_support.h"
#include "support/comma_locale.h"

namespace {

TEST(Locale, ADecimalCommaInTheHostChangesNothing) {
  const RgbImage image = LoadImage(QUORVANE_SOURCE_DIR "/tests/fixtures/letter_f.bmp");
  const std::vector<Setting> settings = {
      {"-per", "0.57"}, {"--weight-g", "2.25"}, {"-kmon", "1"}, {"-edge", "7"}, {"-irosuu", "6"}};
  // The reference run comes first, while the decimal point is still in force.
  const RunOutput plain = RunImage(MakeSettings(settings).get(), image);
  ASSERT_EQ(plain.status, QV_OK);

  CommaLocale comma;
  // Without the locale both runs would be alike and the comparison would prove nothing, so the
  // test stops here.
  ASSERT_TRUE(comma.ok())
      << "localedef made no comma locale (tools/install-deps.sh installs locales)";
  // Made anew under the comma, so that parsing is tested too: a reader that follows the locale
  // would stop at the point in 0.57 and give 0.
  SettingsPtr s = MakeSettings(settings);
  char value[64];
  // Not among the settings above, so this prints a default value.
  EXPECT_EQ(qv_settings_get(s.get(), "-a", value, sizeof value), QV_OK);
  EXPECT_STREQ(value, "0.001");
  EXPECT_EQ(qv_settings_get(s.get(), "-per", value, sizeof value), QV_OK);
  EXPECT_STREQ(value, "0.57");
  const RunOutput commas = RunImage(s.get(), image);
  comma.Leave();

  ASSERT_EQ(commas.status, QV_OK) << commas.message;
  EXPECT_EQ(commas.palette, plain.palette);
  EXPECT_EQ(commas.indices, plain.indices);
  EXPECT_EQ(commas.out, plain.out);
  EXPECT_EQ(mask_times(commas.err), mask_times(plain.err));
}

} // namespace
