// The English interface of the real binary: --help covering the option table,
// --version, --quiet and --report.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/english_help.h"
#include "cli/run_binary.h"
#include "core/control_data.h"
#include "formats/bmp.h"
#include "quality/quality.h"
#include "quorvane/version.h"

namespace {

const std::string kImage = QUORVANE_SOURCE_DIR "/tests/fixtures/scene24x18.bmp";

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

TEST(Interface, HelpPageCoversEveryOptionInItsGroup) {
  TempDir dir;
  RunResult r = run_quorvane({"--help"}, dir.path);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("Usage: quorvane ", 0), 0u);
  // Group titles in their order; each option under its own group, with both
  // spellings, its range, its default and its meaning.
  size_t at = 0;
  for (OptionGroup g :
       {OptionGroup::palette, OptionGroup::space, OptionGroup::edges, OptionGroup::cut,
        OptionGroup::diffusion, OptionGroup::filters, OptionGroup::output, OptionGroup::run}) {
    const size_t title = r.out.find(std::string("\n") + GroupTitle(g) + ":\n", at);
    ASSERT_NE(title, std::string::npos) << GroupTitle(g);
    // Groups are parted by an empty line.
    const std::string section = r.out.substr(title, r.out.find("\n\n", title + 1) + 1 - title);
    for (const OptionEntry& o : OptionTable()) {
      if (o.group != g) continue;
      std::string head = EnglishSpellings(o);
      const std::string original = OriginalSpelling(o);
      if (!original.empty()) head += head.empty() ? original : "  (" + original + ")";
      SCOPED_TRACE(head);
      // "  --colors N  (-irosuu N)  2..32767, default 256\n      number of ...\n"
      const size_t line =
          section.find("\n  " + head + (RangeText(o) + DefaultText(o) == "" ? "\n" : "  "));
      ASSERT_NE(line, std::string::npos) << section;
      const size_t end = section.find('\n', line + 1);
      const std::string first = section.substr(line + 1, end - line - 1);
      EXPECT_NE(first.find(RangeText(o)), std::string::npos) << first;
      EXPECT_NE(first.find(DefaultText(o)), std::string::npos) << first;
      EXPECT_EQ(section.substr(end + 1, 6 + std::string(o.meaning).size() + 1),
                std::string("      ") + o.meaning + "\n");
      for (const ValueName& n : o.names)
        EXPECT_NE(section.find(std::string("\n        ") + n.name + " "), std::string::npos);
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
  }
}

// The examples are real command lines: each runs on a test image.
TEST(Interface, HelpExamplesRun) {
  ASSERT_EQ(Examples().size(), 3u);
  TempDir dir;
  RunResult help = run_quorvane({"--help"}, dir.path);
  for (const Example& e : Examples()) {
    SCOPED_TRACE(e.command);
    EXPECT_NE(help.out.find(std::string("\n  ") + e.command + "\n"), std::string::npos);
    std::vector<std::string> args = words(e.command);
    ASSERT_EQ(args[0], "quorvane");
    args.erase(args.begin());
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
  EXPECT_EQ(QUORVANE_VERSION_STRING, std::string("1.0.0"));
  const std::string usage = read_file(QUORVANE_SOURCE_DIR "/tests/cli/expected/help.txt");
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
  TempDir loud, quiet;
  const std::vector<std::string> args = {"-i", kImage, "-o", "out", "--colors", "16", "--kmeans"};
  RunResult a = run_quorvane(args, loud.path);
  std::vector<std::string> q = args;
  q.push_back("-q");
  RunResult b = run_quorvane(q, quiet.path);
  ASSERT_EQ(a.status, 0);
  ASSERT_EQ(b.status, 0);
  EXPECT_NE(a.out, "");
  EXPECT_EQ(b.out, "");
  EXPECT_EQ(b.err, "");
  EXPECT_TRUE(read_file(loud.file("out.bmp")) == read_file(quiet.file("out.bmp")));

  // A warning and an error still reach the user.
  RunResult warned = run_quorvane({"--quiet", "-i", kImage, "-o", "w", "--kmeans"}, quiet.path);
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
  RunResult r = run_quorvane(
      {"-i", kImage, "-o", "out", "--colors", "6", "--smooth", "0.5", "--report", "-q"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  BmpImage in, out;
  ASSERT_EQ(bmp_read(kImage.c_str(), &in).status, BmpStatus::ok);
  ASSERT_EQ(bmp_read(dir.file("out.bmp").c_str(), &out).status, BmpStatus::ok);
  const int n = in.hsize * in.vsize;
  const QualityFigures q = MeasureQuality(n, in.R.data(), in.G.data(), in.B.data(), out.R.data(),
                                          out.G.data(), out.B.data());
  const std::string expected = "quorvane: " + QualityText(q) + ", ";
  ASSERT_EQ(r.err.rfind(expected, 0), 0u) << r.err;
  EXPECT_LE(q.colors, 6);
  const std::string rest = r.err.substr(expected.size());
  char unit[8] = "";
  double seconds = -1;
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
