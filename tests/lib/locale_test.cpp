// The host program's locale changes nothing: the library reads and prints
// numbers as the command line does, whose process never sets a locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "cli/run_binary.h"
#include "lib/lib_support.h"

namespace {

// A locale of its own whose decimal point is a comma, made in a scratch
// directory: the machine need not have one.
bool UseCommaLocale(const TempDir& dir) {
  write_file(dir.file("comma.def"),
             "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
             "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3\nEND LC_NUMERIC\n");
  const std::string make = "localedef -c -i " + dir.file("comma.def") + " -f UTF-8 " +
                           dir.file("xx_COMMA.UTF-8") + " >/dev/null 2>&1";
  if (std::system(make.c_str()) == -1) return false;
  setenv("LOCPATH", dir.path.c_str(), 1);
  return std::setlocale(LC_NUMERIC, "xx_COMMA.UTF-8") && std::strtod("0.5", nullptr) == 0.0;
}

TEST(Locale, ADecimalCommaInTheHostChangesNothing) {
  const RgbImage image = LoadImage(QUORVANE_SOURCE_DIR "/tests/fixtures/letter_f.bmp");
  const std::vector<Setting> settings = {
      {"-per", "0.57"}, {"--weight-g", "2.25"}, {"-kmon", "1"}, {"-edge", "7"}, {"-irosuu", "6"}};
  const RunOutput plain = RunImage(MakeSettings(settings).get(), image);
  ASSERT_EQ(plain.status, QV_OK);

  TempDir dir;
  if (!UseCommaLocale(dir)) {
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
    GTEST_SKIP() << "no locale with a decimal comma could be made here";
  }
  SettingsPtr s = MakeSettings(settings);
  char value[64];
  EXPECT_EQ(qv_settings_get(s.get(), "-a", value, sizeof value), QV_OK);
  EXPECT_STREQ(value, "0.001");
  EXPECT_EQ(qv_settings_get(s.get(), "-per", value, sizeof value), QV_OK);
  EXPECT_STREQ(value, "0.57");
  const RunOutput commas = RunImage(s.get(), image);
  std::setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");

  ASSERT_EQ(commas.status, QV_OK) << commas.message;
  EXPECT_EQ(commas.palette, plain.palette);
  EXPECT_EQ(commas.indices, plain.indices);
  EXPECT_EQ(commas.out, plain.out);
  EXPECT_EQ(mask_times(commas.err), mask_times(plain.err));
}

} // namespace
