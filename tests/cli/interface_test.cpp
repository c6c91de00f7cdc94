// The English interface of the real binary: --help covering the option table,
// --version, --quiet and --report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli/english_help.h"
#include "cli/run_binary.h"
#include "common/run_end.h"
#include "core/control_data.h"
#include "formats/bmp.h"
#include "quality/quality.h"
#include "quorvane/version.h"
#include "support/console_capture.h"

namespace {

// Runs the built program in temporary directories and compares its streams, exit status and
// written files with what the linked code gives for the same things: the option table, the list of
// examples, the BMP reader and the quality measure. The help page is checked piece by piece
// against text put together by the same helpers that describe an option, so these checks are about
// layout, order and coverage rather than wording. The README is read from the source tree and held
// against the same table. Runs start inside a TempDir, so the input is named by its path under the
// source directory, while outputs get bare names.
const std::string kImage = QUORVANE_SOURCE_DIR "/tests/fixtures/scene24x18.bmp";

// Splits at white space alone and knows no quotes, so an example command with a quoted blank in it
// would be cut in two. Runs of blanks give no empty words.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// The whole page against its golden, reviewed by diff like the end-to-end
// ones: when a change of it is intended, regenerate it with
//   QUORVANE_UPDATE_EXPECTED=1 ctest --test-dir build -R Interface.HelpPage
// Whether word stands in text on its own: after a space or '(', before a
// space, ',', ')' or the end of the line.
bool HasWord(const std::string& text, const std::string& word) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const char before = at > 0 ? text[at - 1] : ' ';
    const char after = at + word.size() < text.size() ? text[at + word.size()] : '\n';
    if ((before == ' ' || before == '(') &&
        (after == ' ' || after == ',' || after == ')' || after == '\n'))
      return true;
  }
  return false;
}

TEST(Interface, HelpPageIsItsGolden) {
  TempDir dir;
  RunResult r = run_quorvane({"--help"}, dir.path);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string golden = QUORVANE_SOURCE_DIR "/tests/cli/expected/english_help.txt";
  if (std::getenv("QUORVANE_UPDATE_EXPECTED")) write_file(golden, r.out);
  EXPECT_EQ(r.out, read_file(golden));
}

// Every entry of the table appears, in both spellings, under its own group's
// title (titles in order, groups parted by an empty line): a new option
// cannot be left out of the page, nor of its golden.
TEST(Interface, HelpPageCoversEveryOptionInItsGroup) {
  TempDir dir;
  RunResult r = run_quorvane({"--help"}, dir.path);
  ASSERT_EQ(r.status, 0);
  size_t at = 0;
  for (OptionGroup g :
       {OptionGroup::palette, OptionGroup::space, OptionGroup::edges, OptionGroup::cut,
        OptionGroup::diffusion, OptionGroup::filters, OptionGroup::output, OptionGroup::run}) {
    const size_t title = r.out.find(std::string("\n") + GroupTitle(g) + ":\n", at);
    ASSERT_NE(title, std::string::npos) << GroupTitle(g);
    const std::string section = r.out.substr(title, r.out.find("\n\n", title + 1) + 1 - title);
    for (const OptionEntry& o : OptionTable()) {
      if (o.group != g) continue;
      for (const char* name : {o.english, o.negation})
        if (name) {
          EXPECT_TRUE(HasWord(section, std::string("--") + name)) << name;
        }
      if (o.name) {
        EXPECT_TRUE(HasWord(section, std::string("-") + o.name)) << o.name;
      }
      EXPECT_NE(section.find(std::string("\n      ") + o.meaning + "\n"), std::string::npos)
          << o.meaning;
    }
    at = title + 1;
  }
}

// The README's table of options is written by hand: it must not miss one.
TEST(Interface, ReadmeTableListsEveryOptionAndValue) {
  const std::string readme = read_file(QUORVANE_SOURCE_DIR "/README.md");
  const size_t from = readme.find("\n## Options\n"), to = readme.find("\n## Presets\n");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  const std::string table = readme.substr(from, to - from);
  for (const OptionEntry& o : OptionTable()) {
    for (const char* name : {o.name, o.english, o.negation}) {
      if (!name) continue;
      const std::string spelled = (name == o.name ? "`-" : "`--") + std::string(name);
      // Followed by its value or the end of the code span.
      EXPECT_TRUE(table.find(spelled + " ") != std::string::npos ||
                  table.find(spelled + "`") != std::string::npos)
          << name;
    }
    for (const ValueName& n : o.names)
      EXPECT_NE(table.find(std::string("`") + n.name + "`"), std::string::npos) << n.name;
    // Its range as the help words it, enforced or advised.
    const std::string range = RangeText(o);
    if (range.empty() || !o.english) continue;
    const size_t row = table.find("\n| `--" + std::string(o.english) + " ");
    ASSERT_NE(row, std::string::npos) << o.english;
    const std::string line = table.substr(row, table.find('\n', row + 1) - row);
    bool shown = false;
    for (const char* before : {" ", "("})
      for (const char* after : {" ", ")"})
        shown = shown || line.find(before + range + after) != std::string::npos;
    EXPECT_TRUE(shown) << line;
  }
}

// What the help says of a range is what a run does: a value just past an
// enforced one is refused before the input is read; one far outside an
// advised one is kept as given.
TEST(Interface, RangesAreEnforcedOrAdvisedAsTheHelpSays) {
  int enforced = 0, advised = 0;
  for (const OptionEntry& o : OptionTable()) {
    const std::string range = RangeText(o);
    if (range.empty()) continue;
    const bool english = o.english != nullptr;
    SCOPED_TRACE(english ? o.english : o.name);
    EXPECT_EQ(range.rfind("advised ", 0) == 0, !o.checked) << range;
    const std::string value = o.checked ? std::to_string(o.hi + 1) : "1000";
    control_data cd;
    set_defaults(&cd);
    CapturedConsole captured;
    bool refused = false;
    try {
      SetOption(&cd, o, english, false, value.c_str(), captured.console());
      check_values(cd, captured.console());
    } catch (const RunEnd& end) {
      refused = true;
      EXPECT_EQ(end.status, kExitUsage);
    }
    EXPECT_EQ(refused, o.checked) << captured.err;
    if (o.checked) {
      ++enforced;
      continue;
    }
    ++advised;
    if (const auto* i = std::get_if<int32_t control_data::*>(&o.field))
      EXPECT_EQ(cd.*(*i), 1000);
    else if (const auto* d = std::get_if<double control_data::*>(&o.field))
      EXPECT_EQ(cd.*(*d), 1000.0);
    else
      ADD_FAILURE() << "an advised range on a value that is not a number";
  }
  EXPECT_GT(enforced, 0);
  EXPECT_GT(advised, 0);
}

// The examples are real command lines: each is on the page, spells only
// options of the table (with a value where the option takes one), and runs
// on a test image.
TEST(Interface, HelpExamplesRun) {
  ASSERT_FALSE(Examples().empty());
  TempDir dir;
  RunResult help = run_quorvane({"--help"}, dir.path);
  for (const Example& e : Examples()) {
    SCOPED_TRACE(e.command);
    EXPECT_NE(help.out.find(std::string("\n  ") + e.command + "\n"), std::string::npos);
    std::vector<std::string> args = words(e.command);
    ASSERT_EQ(args[0], "quorvane");
    args.erase(args.begin());
    for (size_t k = 0; k < args.size(); ++k) {
      bool english = false, negated = false;
      const OptionEntry* o = FindOption(args[k], &english, &negated);
      ASSERT_NE(o, nullptr) << args[k] << " is not an option of the table";
      if (takes_value(*o, english, negated)) {
        ASSERT_LT(k + 1, args.size()) << args[k] << " takes a value";
        ++k;
      }
    }
    for (size_t k = 0; k + 1 < args.size(); ++k)
      if (args[k] == "-i") args[k + 1] = kImage;
    RunResult r = run_quorvane(args, dir.path);
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

TEST(Interface, VersionAndTheOriginalHelpKeepTheirStreams) {
  TempDir dir;
  RunResult v = run_quorvane({"--version"}, dir.path);
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, std::string("quorvane ") + QUORVANE_VERSION_STRING + "\n");
  EXPECT_EQ(v.err, "");
  // Pins the number itself, so a new version has to change this line as well as the header.
  EXPECT_EQ(QUORVANE_VERSION_STRING, std::string("1.0.0"));
  const std::string usage = read_file(QUORVANE_SOURCE_DIR "/tests/cli/expected/help.txt");
  // Unlike --help, these two write to standard error and leave standard output empty.
  for (const char* h : {"-h", "-help"}) {
    RunResult r = run_quorvane({h}, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, usage);
  }
  RunResult typo = run_quorvane({"-i", kImage, "--colours", "16"}, dir.path);
  EXPECT_EQ(typo.status, kExitUsage);
  EXPECT_EQ(typo.err, "quorvane: unrecognised option '--colours' (did you mean --colors?)\n");
  EXPECT_TRUE(list_dir(dir.path).empty());
}

TEST(Interface, QuietKeepsTheFileAndOnlyErrorsAndWarnings) {
  // Two directories let both runs write the same output name, so -q is the only difference between
  // them.
  TempDir loud, quiet;
  const std::vector<std::string> args = {"-i", kImage, "-o", "out", "--colors", "16", "--kmeans"};
  RunResult a = run_quorvane(args, loud.path);
  std::vector<std::string> q = args;
  q.push_back("-q");
  RunResult b = run_quorvane(q, quiet.path);
  ASSERT_EQ(a.status, 0);
  ASSERT_EQ(b.status, 0);
  // The loud run must print something, or the silence of the quiet one would show nothing.
  EXPECT_NE(a.out, "");
  EXPECT_EQ(b.out, "");
  EXPECT_EQ(b.err, "");
  // Compared inside EXPECT_TRUE so that a failure does not print two binary files.
  EXPECT_TRUE(read_file(loud.file("out.bmp")) == read_file(quiet.file("out.bmp")));

  // A warning and an error still reach the user.
  RunResult warned = run_quorvane({"--quiet", "-i", kImage, "-o", "w", "--kmeans"}, quiet.path);
  // Without --colors this run ends k-means early: that earns a warning, yet the status stays 0.
  EXPECT_EQ(warned.status, 0);
  EXPECT_EQ(warned.err.rfind("quorvane: k-means stopped", 0), 0u) << warned.err;
  RunResult failed = run_quorvane({"-q", "-i", quiet.file("none.bmp"), "-o", "x"}, quiet.path);
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err.rfind("quorvane: cannot read ", 0), 0u) << failed.err;
}

// The report measures the file written against the file read, even when the
// low-pass filter changed the image the quantizer saw.
TEST(Interface, ReportMeasuresTheWrittenImageAgainstTheInput) {
  TempDir dir;
  // With -q the report is the only thing expected on standard error, which also shows that -q does
  // not silence it.
  RunResult r = run_quorvane(
      {"-i", kImage, "-o", "out", "--colors", "6", "--smooth", "0.5", "--report", "-q"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  BmpImage in, out;
  ASSERT_EQ(bmp_read(kImage.c_str(), &in).status, BmpStatus::ok);
  ASSERT_EQ(bmp_read(dir.file("out.bmp").c_str(), &out).status, BmpStatus::ok);
  // The pixel count comes from the input and is used for the output's planes too, so it relies on
  // both having the same size.
  const int n = in.hsize * in.vsize;
  const QualityFigures q = MeasureQuality(n, in.R.data(), in.G.data(), in.B.data(), out.R.data(),
                                          out.G.data(), out.B.data());
  // The figures come from the same functions the test links, so a mismatch points to which images
  // were measured and not to the formula.
  const std::string expected = "quorvane: " + QualityText(q) + ", ";
  ASSERT_EQ(r.err.rfind(expected, 0), 0u) << r.err;
  EXPECT_LE(q.colors, 6);
  const std::string rest = r.err.substr(expected.size());
  char unit[8] = "";
  double seconds = -1;
  // %7s leaves room for the closing null in the eight bytes of unit.
  ASSERT_EQ(std::sscanf(rest.c_str(), "%lf %7s", &seconds, unit), 2) << rest;
  EXPECT_STREQ(unit, "s");
  EXPECT_GE(seconds, 0.0);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  // Without --report the same run prints no such line.
  RunResult plain =
      run_quorvane({"-i", kImage, "-o", "out", "--colors", "6", "--smooth", "0.5"}, dir.path);
  EXPECT_EQ(plain.err.find("PSNR"), std::string::npos);
}

} // namespace
