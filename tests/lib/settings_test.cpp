// Settings: set and read back in both spellings, what a failed set leaves,
// and the settings that belong to the command line only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/lib_support.h"

namespace {

// Drives the settings handle through its C functions: text goes in through MakeSettings, Set or
// qv_settings_set and comes back through Get, where it is compared as text. Get turns a failed
// read into the status text in angle brackets, so one string comparison covers both a value and an
// error. Most checks run from tables, with a fresh handle for each row that sets something, so no
// row depends on the one before it.
std::string Get(const qv_settings* s, const char* name) {
  char value[64];
  const qv_status status = qv_settings_get(s, name, value, sizeof value);
  return status == QV_OK ? value : std::string("<") + qv_status_text(status) + ">";
}

// Drops the message, for callers that look at the status alone; the failure table calls
// qv_settings_set itself to read the text.
qv_status Set(qv_settings* s, const char* name, const char* value) {
  return qv_settings_set(s, name, value, nullptr);
}

TEST(Settings, DefaultsReadBackAsTheCommandLineHasThem) {
  SettingsPtr s(qv_settings_create());
  // Some rows name one setting twice: -irosuu and --colors both give 256, while -edge gives the
  // number 6 and --edges the word diff-sum for the same default.
  const std::pair<const char*, const char*> defaults[] = {
      {"-irosuu", "256"},
      {"--colors", "256"},
      {"-edge", "6"},
      {"--edges", "diff-sum"},
      {"-cs", "3"},
      {"--space", "yuv"},
      {"-g", "7.5"},
      {"-per", "0.75"},
      {"-a", "0.001"},
      {"-edon", "2"},
      {"--diffusion", "working"},
      {"--kernel", "floyd-steinberg"},
      {"-ygamma", "1.1"},
      {"-lpfk", "0.8"},
  };
  for (const auto& [name, value] : defaults) EXPECT_EQ(Get(s.get(), name), value) << name;
}

// Set in one spelling, read in both; what is read back sets the same value.
TEST(Settings, RoundTripInBothSpellings) {
  struct Case {
    const char* name;
    const char* value;
    const char* original; // an original spelling of the same setting
    const char* read;     // its value as read there
    const char* english;  // an English spelling of the same setting
    const char* read_english;
  };
  // The text read back is a normal form, not the text given: +40 comes back as 40 and 1e-7 as
  // 1e-07. Words and numbers convert both ways, so yuv-mixed reads as 9 under -cs, but -edge 12
  // stays a number in both spellings. The long fraction keeps all 17 digits, which a double needs
  // to survive the trip through text, and -0 keeps its sign.
  const Case cases[] = {
      {"-irosuu", "16", "-irosuu", "16", "--colors", "16"},
      {"--colors", "+40", "irosuu", "40", "colors", "40"},
      {"--space", "yuv-mixed", "-cs", "9", "--space", "yuv-mixed"},
      {"-cs", "0", "-cs", "0", "--space", "rgb"},
      {"--kernel", "stucki", "-dither", "2", "--kernel", "stucki"},
      {"--diffusion", "1", "-edon", "1", "--diffusion", "rgb"},
      {"--edges", "none", "-edge", "7", "--edges", "none"},
      {"-edge", "12", "edge", "12", "--edges", "12"},
      {"-per", "0.57", "-per", "0.57", "--strength", "0.57"},
      {"--rotate", "1e-7", "-t", "1e-07", "--rotate", "1e-07"},
      {"-g", "0.1", "g", "0.1", "--weight-g", "0.1"},
      {"--weight-b", "0.30000000000000004", "-b", "0.30000000000000004", "--weight-b",
       "0.30000000000000004"},
      {"-r", "-0", "-r", "-0", "--weight-r", "-0"},
      {"--tone", "1e300", "-a", "1e+300", "--tone", "1e+300"},
      {"--edge-threshold", "512", "-et", "512", "--edge-threshold", "512"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.value);
    SettingsPtr s = MakeSettings({{c.name, c.value}});
    EXPECT_EQ(Get(s.get(), c.original), c.read);
    EXPECT_EQ(Get(s.get(), c.english), c.read_english);
    // Setting what was read back changes nothing.
    for (const auto& [name, read] : {std::pair{c.original, c.read}, {c.english, c.read_english}}) {
      // A fresh handle, so the text read back has to bring the value about by itself. Both
      // spellings are tried, and the result is read in the original one.
      SettingsPtr again = MakeSettings({{name, read}});
      EXPECT_EQ(Get(again.get(), c.original), c.read);
    }
  }
}

TEST(Settings, FlagsNegationsAndSettingsThatSetOthers) {
  // Flags take a null value. --smooth sets two things at once: the strength -lpfk to 0.6 and the
  // switch -lpfon to 1.
  SettingsPtr s = MakeSettings({{"--kmeans", nullptr}, {"--smooth", "0.6"}});
  EXPECT_EQ(Get(s.get(), "-kmon"), "1");
  EXPECT_EQ(Get(s.get(), "-lpfk"), "0.6");
  EXPECT_EQ(Get(s.get(), "-lpfon"), "1");
  ASSERT_EQ(Set(s.get(), "--no-kmeans", nullptr), QV_OK);
  // Clears only the switch; the strength of 0.6 is still there afterwards.
  ASSERT_EQ(Set(s.get(), "no-smooth", nullptr), QV_OK);
  EXPECT_EQ(Get(s.get(), "-kmon"), "0");
  EXPECT_EQ(Get(s.get(), "-lpfon"), "0");
  EXPECT_EQ(Get(s.get(), "-lpfk"), "0.6");

  // lab and luv chosen by name bring a luminance gamma of 1, unless one is given.
  SettingsPtr lab = MakeSettings({{"--space", "lab"}});
  EXPECT_EQ(Get(lab.get(), "-ygamma"), "1");
  // The gamma comes before the space here, so the 1.3 must outlast a later choice that would
  // otherwise bring 1.
  SettingsPtr given = MakeSettings({{"-ygamma", "1.3"}, {"--space", "luv"}});
  EXPECT_EQ(Get(given.get(), "--gamma-y"), "1.3");
  // Chosen by number, the space leaves the gamma at its default of 1.1.
  SettingsPtr number = MakeSettings({{"-cs", "1"}});
  EXPECT_EQ(Get(number.get(), "-ygamma"), "1.1");

  // A preset sets its options; later ones override them.
  SettingsPtr best = MakeSettings({{"--preset", "best-flat"}, {"-g", "3"}});
  EXPECT_EQ(Get(best.get(), "--space"), "yuv-mixed");
  EXPECT_EQ(Get(best.get(), "-g"), "3");
  EXPECT_EQ(Get(best.get(), "-ygamma"), "0.9");
  EXPECT_EQ(Get(best.get(), "-kmon"), "1");
  EXPECT_EQ(Get(best.get(), "-edon"), "1");
  EXPECT_EQ(Get(best.get(), "-per"), "0");
  // A preset can be set but has no value of its own to read; only the options it sets can be read
  // back.
  EXPECT_EQ(Get(best.get(), "--preset"), "<unknown setting>");
}

// Every failure leaves the settings as they were.
TEST(Settings, FailedSetsChangeNothing) {
  struct Case {
    const char* name;
    const char* value;
    qv_status status;
    const char* message; // how it begins
  };
  // A value that is no number is a bad value, while a number outside the limits is out of range:
  // 'many' against 1 for --colors. Messages show a name given without dashes with two in front, so
  // colors is reported as --colors. Options of the command line share the status of unknown names,
  // and only the message tells them apart.
  const Case cases[] = {
      {"-irosuu", "1", QV_ERROR_OUT_OF_RANGE, "quorvane: -irosuu 1 is out of range"},
      {"--colors", "1", QV_ERROR_OUT_OF_RANGE, "quorvane: --colors 1 is out of range"},
      {"--colors", "many", QV_ERROR_BAD_VALUE, "quorvane: --colors 'many' is not"},
      {"--colors", nullptr, QV_ERROR_BAD_VALUE, "quorvane: option '--colors' needs a value"},
      {"colors", nullptr, QV_ERROR_BAD_VALUE, "quorvane: option '--colors' needs a value"},
      {"--kmeans", "1", QV_ERROR_BAD_VALUE, "quorvane: option '--kmeans' takes no value"},
      {"--no-kmeans", "", QV_ERROR_BAD_VALUE, "quorvane: option '--no-kmeans' takes no value"},
      {"--preset", "slow", QV_ERROR_BAD_VALUE, "quorvane: --preset 'slow' is not one of"},
      {"-g", "nan", QV_ERROR_BAD_VALUE, "quorvane: -g 'nan' is not a finite number"},
      {"--weight-g", "inf", QV_ERROR_BAD_VALUE, "quorvane: --weight-g 'inf' is not"},
      {"colours", "8", QV_ERROR_UNKNOWN_SETTING, "quorvane: unrecognised option '--colours'"},
      {"---colors", "8", QV_ERROR_UNKNOWN_SETTING, "quorvane: unrecognised option"},
      {"", "8", QV_ERROR_UNKNOWN_SETTING, "quorvane: unrecognised option"},
      {"-i", "in.bmp", QV_ERROR_UNKNOWN_SETTING, "quorvane: option '-i' is for the command line"},
      {"output", "x", QV_ERROR_UNKNOWN_SETTING, "quorvane: option '--output' is for"},
      {"--quiet", nullptr, QV_ERROR_UNKNOWN_SETTING, "quorvane: option '--quiet' is for"},
      {"--report", nullptr, QV_ERROR_UNKNOWN_SETTING, "quorvane: option '--report' is for"},
      {"--max-error", "2", QV_ERROR_UNKNOWN_SETTING, "quorvane: option '--max-error' is for"},
      {"-h", nullptr, QV_ERROR_UNKNOWN_SETTING, "quorvane: option '-h' is for"},
      {"--version", nullptr, QV_ERROR_UNKNOWN_SETTING, "quorvane: option '--version' is for"},
      // Names and values reach the message escaped, never raw.
      {"--colors", "8\x1b[31m", QV_ERROR_BAD_VALUE, "quorvane: --colors '8\\x1b[31m' is not"},
      {"colors\n", "8", QV_ERROR_UNKNOWN_SETTING, "quorvane: unrecognised option '--colors\\n'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + (c.value ? c.value : "(none)"));
    // The colour count and -g start away from their defaults of 256 and 7.5, so a failed set that
    // fell back to defaults would show as clearly as one that stored part of its value.
    SettingsPtr s = MakeSettings({{"-irosuu", "64"}, {"-kmon", "1"}, {"-g", "2"}});
    char* message = reinterpret_cast<char*>(1); // set to null or a message
    EXPECT_EQ(qv_settings_set(s.get(), c.name, c.value, &message), c.status);
    ASSERT_NE(message, nullptr);
    // rfind from position 0 can match only at the start, so this asks whether the message begins
    // with the expected text.
    EXPECT_EQ(std::string(message).rfind(c.message, 0), 0u) << message;
    // A message stays on one line, even for the name that itself ends in a line break.
    EXPECT_EQ(std::strchr(message, '\n'), nullptr);
    // The message belongs to the caller and is released here, after its last use.
    qv_message_free(message);
    EXPECT_EQ(Get(s.get(), "-irosuu"), "64");
    EXPECT_EQ(Get(s.get(), "-kmon"), "1");
    EXPECT_EQ(Get(s.get(), "-g"), "2");
  }
  // Reading makes no distinction between command-line options, presets and names that do not
  // exist: each gives the same status. The temporary handle lives until the comparison is done.
  for (const char* name : {"-i", "--quiet", "--preset", "-help", "nosuch"})
    EXPECT_EQ(Get(MakeSettings({}).get(), name), "<unknown setting>") << name;
}

TEST(Settings, CopiesAreIndependent) {
  SettingsPtr a = MakeSettings({{"--colors", "32"}});
  SettingsPtr b(qv_settings_copy(a.get()));
  // Changes the copy after it was made: the source must still read 32 while the copy reads 8.
  ASSERT_EQ(Set(b.get(), "--colors", "8"), QV_OK);
  EXPECT_EQ(Get(a.get(), "-irosuu"), "32");
  EXPECT_EQ(Get(b.get(), "-irosuu"), "8");
}

TEST(Settings, ValueBufferMustHoldTheText) {
  SettingsPtr s = MakeSettings({{"-per", "0.30000000000000004"}});
  // The text has 19 characters and needs 20 bytes with its terminator. Eight are too few, and the
  // call then leaves an empty string rather than the first digits, which could be taken for a
  // value.
  char value[8];
  EXPECT_EQ(qv_settings_get(s.get(), "-per", value, sizeof value), QV_ERROR_NULL_ARGUMENT);
  EXPECT_STREQ(value, "");
  // Exactly 19 characters and the terminator, the smallest buffer that works.
  char fits[20];
  EXPECT_EQ(qv_settings_get(s.get(), "-per", fits, sizeof fits), QV_OK);
  EXPECT_STREQ(fits, "0.30000000000000004");
}

} // namespace
