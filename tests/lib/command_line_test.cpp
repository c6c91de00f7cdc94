// The library gives what the command line gives for the same image and
// settings: the same lines on the same streams, the same palette and indices
// (compared as the BMP file the command line writes), the same messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/run_binary.h"
#include "lib/lib_support.h"

namespace {

const std::string kFixtures = QUORVANE_SOURCE_DIR "/tests/fixtures/";
const std::string kExpected = QUORVANE_SOURCE_DIR "/tests/cli/expected/";

// The command line's last line of standard error, without its newline.
std::string LastLine(const std::string& err) {
  std::string text = err;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') + 1);
}

// Runs recorded from the command line (tests/cli/expected), one per family:
// mappings, spaces, cut methods, kernels, k-means with reseeds, filters,
// edge modes, traces and the 24-bit file of more than 256 colours.
TEST(CommandLineEquality, RecordedRunsGiveTheSameLinesAndFile) {
  struct Case {
    const char* expected;
    const char* fixture;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"default", "scene24x18.bmp", {}},
      {"default_column", "column1x9.bmp", {"-irosuu", "4"}},
      {"nearest_cs1",
       "scene24x18.bmp",
       {"-edon", "0", "-cs", "1", "-ygamma", "1", "-irosuu", "16"}},
      {"nearest_omh0", "scene24x18.bmp", {"-edon", "0", "-omh", "0", "-irosuu", "8"}},
      {"nearest_bun5", "scene24x18.bmp", {"-edon", "0", "-bun", "5", "-irosuu", "12"}},
      {"nearest_traces", "scene24x18.bmp", {"-edon", "0", "-edge", "7", "-irosuu", "48"}},
      {"nearest_many_colours", "scene24x18.bmp", {"-edon", "0", "-edge", "7", "-irosuu", "300"}},
      {"dither3_edon1", "scene24x18.bmp", {"-edon", "1", "-dither", "3", "-irosuu", "16"}},
      {"dither2", "scene24x18.bmp", {"-dither", "2", "-irosuu", "16", "-per", "0.57"}},
      {"kmeans", "scene24x18.bmp", {"-kmon", "1", "-irosuu", "16"}},
      {"kmeans_reseed", "letter_f.bmp", {"-kmon", "1", "-edge", "7", "-irosuu", "6"}},
      {"lpf_clamp_rgb",
       "scene24x18.bmp",
       {"-lpfon", "1", "-hasyori", "20", "-edon", "1", "-cs", "0", "-irosuu", "16"}},
      {"edge4_pw2", "scene24x18.bmp", {"-edge", "4", "-bai", "2", "-pw2", "0.5", "-irosuu", "16"}},
      {"all_edges", "scene24x18.bmp", {"-et", "0", "-irosuu", "4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const RgbImage image = LoadImage(kFixtures + c.fixture);
    SettingsPtr settings = MakeSettings(FromArgs(c.args));
    const RunOutput run = RunImage(settings.get(), image);
    ASSERT_EQ(run.status, QV_OK) << run.message;
    EXPECT_EQ(run.out, read_file(kExpected + c.expected + ".stdout"));
    EXPECT_EQ(mask_times(run.err), read_file(kExpected + c.expected + ".stderr"));
    EXPECT_TRUE(BmpBytes(run, image.width, image.height) ==
                read_file(kExpected + c.expected + ".bmp"));
    EXPECT_EQ(run.index_bits, c.expected == std::string("nearest_many_colours") ? 16 : 8);
  }
}

// The English spellings, a preset and the time texts, against the binary
// itself.
TEST(CommandLineEquality, EnglishSpellingsAndPresetGiveTheBinarysOutput) {
  const std::vector<std::vector<std::string>> cases = {
      {"--colors", "12", "--space", "lab", "--kernel", "stucki", "--strength", "0.6"},
      {"--preset", "best", "--colors", "10", "--no-kmeans", "--diffusion", "rgb"},
      {"--kmeans", "--cut", "median", "--select", "extent", "--smooth", "0.7"},
  };
  const std::string fixture = kFixtures + "scene24x18.bmp";
  const RgbImage image = LoadImage(fixture);
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    std::vector<Setting> settings;
    for (size_t k = 0; k < args.size(); ++k) {
      // Flags are the spellings not followed by a value.
      const bool flag = k + 1 == args.size() || args[k + 1].starts_with("--");
      settings.push_back({args[k].c_str(), flag ? nullptr : args[k + 1].c_str()});
      if (!flag) ++k;
    }
    const RunOutput run = RunImage(MakeSettings(settings).get(), image);
    ASSERT_EQ(run.status, QV_OK) << run.message;

    TempDir dir;
    std::vector<std::string> cli = {"-i", fixture, "-o", "out"};
    cli.insert(cli.end(), args.begin(), args.end());
    const RunResult r = run_quorvane(cli, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run.out, r.out);
    EXPECT_EQ(mask_times(run.err), mask_times(r.err));
    EXPECT_TRUE(BmpBytes(run, image.width, image.height) == read_file(dir.file("out.bmp")));

    // Each time text is the one its line shows.
    EXPECT_TRUE(is_time_text(run.times[QV_TIME_START].substr(0, 24)));
    EXPECT_NE(run.err.find("START Time: " + run.times[QV_TIME_START]), std::string::npos);
    EXPECT_NE(run.err.find("END   Time: " + run.times[QV_TIME_END]), std::string::npos);
    const bool kmeans = args[0] == "--kmeans";
    EXPECT_EQ(run.times[QV_TIME_KMEANS_START].empty(), !kmeans);
    EXPECT_NE(run.err.find("Kmean   END Time: " + run.times[QV_TIME_KMEANS_END]),
              std::string::npos);
  }
}

// A run that fails part way: the message is the command line's last line,
// and the log callback got every line the command line printed before it.
TEST(CommandLineEquality, FailedRunsGiveTheCommandLinesMessageAndLines) {
  struct Case {
    std::vector<std::string> args;
    qv_status status;
  };
  const Case cases[] = {
      {{"-cs", "6", "-a", "0"}, QV_ERROR_NON_FINITE},
      {{"-cs", "1", "-ygamma", "1.1"}, QV_ERROR_NON_FINITE},
      {{"-g", "1e307"}, QV_ERROR_NON_FINITE},
      {{"-r", "1e100", "-g", "1e100", "-b", "1e100"}, QV_ERROR_SOLVER},
  };
  const std::string fixture = kFixtures + "scene24x18.bmp";
  const RgbImage image = LoadImage(fixture);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    SettingsPtr settings = MakeSettings(FromArgs(c.args));
    std::string logged;
    qv_settings_set_log(
        settings.get(),
        [](void* user, qv_stream stream, const char* text, size_t size) {
          if (stream == QV_STREAM_ERR) static_cast<std::string*>(user)->append(text, size);
        },
        &logged);
    const RunOutput run = RunImage(settings.get(), image);
    EXPECT_EQ(run.status, c.status);

    TempDir dir;
    std::vector<std::string> cli = {"-i", fixture, "-o", "out"};
    cli.insert(cli.end(), c.args.begin(), c.args.end());
    const RunResult r = run_quorvane(cli, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(run.message, LastLine(r.err));
    EXPECT_EQ(mask_times(logged), mask_times(r.err));
  }
}

// A setting the command line refuses is refused with its message.
TEST(CommandLineEquality, RefusedSettingsGiveTheCommandLinesMessage) {
  struct Case {
    const char* name;
    const char* value;
    qv_status status;
  };
  const Case cases[] = {
      {"-irosuu", "1", QV_ERROR_OUT_OF_RANGE},
      {"--colors", "40000", QV_ERROR_OUT_OF_RANGE},
      {"-cs", "10", QV_ERROR_OUT_OF_RANGE},
      {"--kernel", "-1", QV_ERROR_OUT_OF_RANGE},
      {"-omh", "5", QV_ERROR_OUT_OF_RANGE},
      {"--diffusion", "3", QV_ERROR_OUT_OF_RANGE},
      {"--colors", "16x", QV_ERROR_BAD_VALUE},
      {"--space", "cmyk", QV_ERROR_BAD_VALUE},
      {"--strength", "abc", QV_ERROR_BAD_VALUE},
      {"--preset", "slow", QV_ERROR_BAD_VALUE},
      {"-r", "inf", QV_ERROR_BAD_VALUE},
      {"-irosu", "8", QV_ERROR_UNKNOWN_SETTING},
      {"--colours", "8", QV_ERROR_UNKNOWN_SETTING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.value);
    SettingsPtr settings(qv_settings_create());
    char* message = nullptr;
    EXPECT_EQ(qv_settings_set(settings.get(), c.name, c.value, &message), c.status);
    ASSERT_NE(message, nullptr);
    TempDir dir;
    const RunResult r =
        run_quorvane({"-i", kFixtures + "four.bmp", "-o", "out", c.name, c.value}, dir.path);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(message + std::string("\n"), r.err);
    qv_message_free(message);
  }
}

} // namespace
