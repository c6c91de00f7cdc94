// The English spellings: words for numbers, flags, --name=value, presets, the
// implied luminance gamma, suggestions for mistyped options and the messages
// that name the option as it was spelled.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/english_help.h"
#include "cli/parse_options.h"
#include "cli/run_binary.h"
#include "core/control_data.h"
#include "core/suggest.h"
#include "support/console_capture.h"

namespace {

// Checks that two spellings of the command line lead to the same run. Argument lists go to
// parse_options, which returns a status, the captured output and a control_data; the tests then
// compare a text made from that control_data, or single fields of it. A status of -1 means that
// parsing ended with nothing to stop the run, 0 that it stopped in success and kExitUsage that the
// line was refused. Ranges are judged later, by check_status on the parsed result. The table of
// pairs serves two tests: one compares the parsed settings, the other starts the binary and
// compares what it writes.
const std::string kImage = QUORVANE_SOURCE_DIR "/tests/fixtures/scene24x18.bmp";

// The settings line of the usage text shows every field a stage reads.
std::string settings_of(const control_data& cd) {
  // The text is cut from the last "DEFAULT PARAM." to the end, so usage lines before it play no
  // part. If the marker were gone, rfind would give npos and substr would throw, which fails the
  // test instead of comparing empty texts.
  CapturedConsole captured;
  print_help(&cd, captured.console());
  return captured.err.substr(captured.err.rfind("DEFAULT PARAM."));
}

// Every field the run reads, in one text.
std::string fingerprint(const control_data& cd) {
  // These fields are added by hand to the settings line. The + or - after a file name records
  // whether the name was given, so two results with equal name texts still differ if one had the
  // option and the other did not. A new field outside the settings line has to be added here, or a
  // pair that differs in it would still compare equal.
  return settings_of(cd) + " irosuu=" + std::to_string(cd.irosuu) + " i=" + cd.infile +
         (cd.has_infile ? "+" : "-") + " o=" + cd.outfile + (cd.has_outfile ? "+" : "-") +
         " threads=" + std::to_string(cd.threads) + " quiet=" + std::to_string(cd.quiet) +
         " report=" + std::to_string(cd.report);
}

// English spelling and its original equivalent.
struct Pair {
  // Both sides are whole argument lists, because one English option may stand for several original
  // ones: --smooth 0.6 equals -lpfon 1 -lpfk 0.6.
  std::vector<std::string> english, original;
};

// A row must move at least one setting off its default. That is why --no-kmeans follows --preset
// best, which turns kmon on, and why --no-smooth follows --smooth 0.6, which leaves lpfk changed.
// The first English word labels failures, so that list must not be empty.
const Pair kPairs[] = {
    {{"--colors", "16"}, {"-irosuu", "16"}},
    {{"--kmeans"}, {"-kmon", "1"}},
    {{"--preset", "best", "--no-kmeans"}, {"--preset", "best", "-kmon", "0"}},
    {{"--space", "yuv-mixed"}, {"-cs", "9"}},
    {{"--space", "4"}, {"-cs", "4"}},
    {{"--space", "lab"}, {"-cs", "1", "-ygamma", "1"}},
    {{"--weight-g", "2.25"}, {"-g", "2.25"}},
    {{"--weight-b", "5"}, {"-b", "5"}},
    {{"--weight-r", "3.5"}, {"-r", "3.5"}},
    {{"--rotate", "30"}, {"-t", "30"}},
    {{"--gamma-r", "1.3"}, {"-rgamma", "1.3"}},
    {{"--gamma-g", "1.3"}, {"-gamma", "1.3"}},
    {{"--gamma-b", "1.3"}, {"-bgamma", "1.3"}},
    {{"--gamma-y", "1.3"}, {"-ygamma", "1.3"}},
    {{"--tone", "0.02"}, {"-a", "0.02"}},
    {{"--edges", "sobel"}, {"-edge", "3"}},
    {{"--edges", "none"}, {"-edge", "7"}},
    {{"--edge-threshold", "30"}, {"-et", "30"}},
    {{"--edge-gain", "0.5"}, {"-bai", "0.5"}},
    {{"--edge-power", "2"}, {"-pw2", "2"}},
    {{"--cut", "median"}, {"-omh", "1"}},
    {{"--select", "variance"}, {"-bun", "3"}},
    {{"--distance-power", "1.25"}, {"-pw", "1.25"}},
    {{"--diffusion", "rgb"}, {"-edon", "1"}},
    {{"--diffusion", "none"}, {"-edon", "0"}},
    {{"--kernel", "stucki"}, {"-dither", "2"}},
    {{"--strength", "0.57"}, {"-per", "0.57"}},
    {{"--smooth", "0.6"}, {"-lpfon", "1", "-lpfk", "0.6"}},
    {{"--smooth", "0.6", "--no-smooth"}, {"-lpfk", "0.6", "-lpfon", "0"}},
    {{"--dark-clamp", "20"}, {"-hasyori", "20"}},
    {{"--output", "x"}, {"-o", "x"}},
    {{"--input", kImage}, {"-i", kImage}},
    {{"--quiet"}, {"-q"}},
    {{"--threads", "3"}, {"-threads", "3"}},
};

TEST(EnglishOptions, EachEnglishSpellingSetsWhatItsOriginalSets) {
  for (const Pair& pair : kPairs) {
    SCOPED_TRACE(pair.english[0]);
    Parsed e = parse_options(pair.english), o = parse_options(pair.original);
    ASSERT_EQ(e.status, -1) << e.err;
    ASSERT_EQ(o.status, -1) << o.err;
    EXPECT_EQ(fingerprint(e.cd), fingerprint(o.cd));
    EXPECT_NE(fingerprint(e.cd), fingerprint(parse_options({}).cd))
        << "the pair changes nothing, so it proves nothing";
  }
  // Every option with both spellings has a pair.
  for (const OptionEntry& o : OptionTable()) {
    // An entry with just one kind of spelling has nothing to be compared with and is passed over.
    if (!o.name || !(o.english || o.negation)) continue;
    // The original spelling may stand anywhere in a row, so -lpfon counts as covered by the
    // --smooth row. A new option with both spellings fails here until kPairs has a row for it.
    const bool covered = std::any_of(std::begin(kPairs), std::end(kPairs), [&](const Pair& p) {
      return std::find(p.original.begin(), p.original.end(), std::string("-") + o.name) !=
             p.original.end();
    });
    EXPECT_TRUE(covered) << "-" << o.name << " has no pair";
  }
}

// The same through the real binary: the same standard output, standard error
// (time texts aside) and output file.
TEST(EnglishOptions, EachEnglishSpellingGivesTheBytesOfItsOriginal) {
  for (const Pair& pair : kPairs) {
    SCOPED_TRACE(pair.english[0]);
    RunResult runs[2];
    std::string files[2];
    for (int k = 0; k < 2; ++k) {
      // A new directory for each run keeps the first run's output out of the second run's listing,
      // where exactly one file is expected.
      TempDir dir;
      std::vector<std::string> args = {"-i", kImage, "-o", "out", "-irosuu", "12"};
      const std::vector<std::string>& own = k == 0 ? pair.english : pair.original;
      // The pair's own options go last so that they win over the common ones: with --colors 16 the
      // run uses 16 colours, not 12.
      args.insert(args.end(), own.begin(), own.end());
      runs[k] = run_quorvane(args, dir.path);
      const std::vector<std::string> left = list_dir(dir.path);
      ASSERT_EQ(left.size(), 1u);
      // The file is found by listing because the --output pair changes its name. Adding the name
      // to the contents makes a difference in name fail the comparison too.
      files[k] = read_file(dir.file(left[0])) + left[0];
    }
    EXPECT_EQ(runs[0].status, 0) << runs[0].err;
    EXPECT_EQ(runs[0].status, runs[1].status);
    EXPECT_EQ(runs[0].out, runs[1].out);
    EXPECT_EQ(mask_times(runs[0].err), mask_times(runs[1].err));
    EXPECT_TRUE(files[0] == files[1]);
  }
}

// Columns that a row does not set hold the defaults: 256 for irosuu, 2 for edon and 0 for kmon. In
// the fourth row edon goes from 0 to 2 and kmon from 1 back to 0, while irosuu stays at 256.
TEST(EnglishOptions, SpellingsMixAndTheLaterOneWins) {
  struct Case {
    std::vector<std::string> args;
    int32_t irosuu, edon, kmon;
  } cases[] = {
      {{"--colors", "16", "-irosuu", "8"}, 8, 2, 0},
      {{"-irosuu", "8", "--colors", "16"}, 16, 2, 0},
      {{"--colors=12", "--diffusion=rgb"}, 12, 1, 0},
      {{"-edon", "0", "--diffusion", "working", "-kmon", "1", "--no-kmeans"}, 256, 2, 0},
      {{"--no-kmeans", "-kmon", "1"}, 256, 2, 1},
  };
  for (const Case& c : cases) {
    Parsed p = parse_options(c.args);
    ASSERT_EQ(p.status, -1) << p.err;
    EXPECT_EQ(p.cd.irosuu, c.irosuu) << c.args[0];
    EXPECT_EQ(p.cd.edon, c.edon) << c.args[0];
    EXPECT_EQ(p.cd.kmon, c.kmon) << c.args[0];
  }
}

// The implied gamma depends on the final state, not on the moment --space is read. A gamma given
// before --space luv survives it, and --space lab followed by --space yuv ends at the default 1.1,
// with no 1.0 left behind.
TEST(EnglishOptions, LabAndLuvTakeUnitLuminanceGammaUnlessItIsGiven) {
  struct Case {
    std::vector<std::string> args;
    int32_t cs;
    double ygamma;
  } cases[] = {
      {{"--space", "lab"}, 1, 1.0},
      {{"--space", "luv"}, 2, 1.0},
      {{"--space", "1"}, 1, 1.0},
      {{"--space", "lab", "-ygamma", "1.2"}, 1, 1.2},
      {{"--gamma-y", "1.2", "--space", "luv"}, 2, 1.2},
      {{"--space", "lab", "--space", "yuv"}, 3, 1.1},
      {{"--space", "lab", "-cs", "1"}, 1, 1.1}, // the original spelling implies nothing
      {{"-cs", "1"}, 1, 1.1},
      {{"--preset", "best", "--space", "lab"}, 1, 1.0}, // a preset's gamma is not the user's
      {{"--space", "lab", "--preset", "best"}, 9, 1.15},
      // A preset overrides a gamma given before it: the gamma is then the preset's.
      {{"-ygamma", "1.3", "--preset", "best", "--space", "lab"}, 1, 1.0},
  };
  for (const Case& c : cases) {
    Parsed p = parse_options(c.args);
    ASSERT_EQ(p.status, -1) << p.err;
    EXPECT_EQ(p.cd.cs, c.cs) << c.args[0] << " " << c.args[1] << " " << c.args.back();
    // The doubles are compared exactly, so a parsed 1.2 must be the same double as the literal in
    // the table.
    EXPECT_EQ(p.cd.ygamma, c.ygamma) << c.args[0] << " " << c.args[1] << " " << c.args.back();
  }
  // The usage text shows the gamma the run would use.
  Parsed h = parse_options({"--space", "lab", "-h"});
  // Here -h ends the parse, so the implied gamma must be settled before the usage text is printed.
  // This text goes to standard error, whereas --help writes to standard output.
  EXPECT_EQ(h.status, 0);
  EXPECT_NE(h.err.find(",ygamma=1.000000,"), std::string::npos);
}

TEST(EnglishOptions, PresetsSetTheirOptionsAndLaterOptionsOverrideThem) {
  for (const Preset& preset : Presets()) {
    SCOPED_TRACE(preset.name);
    // The -g 9 in front must leave no trace: the result has to equal that of the preset's own
    // arguments, so a preset must replace an earlier g. Below, the same -g 9 after the preset
    // wins.
    Parsed p = parse_options({"-g", "9", "--preset", preset.name});
    std::vector<std::string> args(preset.args.begin(), preset.args.end());
    Parsed direct = parse_options(args);
    ASSERT_EQ(p.status, -1) << p.err;
    EXPECT_EQ(fingerprint(p.cd), fingerprint(direct.cd));
    Parsed later =
        parse_options({"--preset", preset.name, "-g", "9", "--no-kmeans", "--diffusion", "rgb"});
    EXPECT_EQ(later.cd.g, 9.0);
    EXPECT_EQ(later.cd.kmon, 0);
    EXPECT_EQ(later.cd.edon, 1);
  }
  // The loop takes its expectations from Presets() itself and would accept a changed table. These
  // fixed values make such a change show.
  Parsed best = parse_options({"--preset", "best"}),
         flat = parse_options({"--preset", "best-flat"}),
         fast = parse_options({"--preset", "fast"});
  EXPECT_EQ(best.cd.cs, 9);
  EXPECT_EQ(best.cd.g, 3.0);
  EXPECT_EQ(best.cd.kmon, 1);
  EXPECT_EQ(best.cd.edon, 1);
  EXPECT_EQ(best.cd.per, 0.3);
  EXPECT_EQ(flat.cd.edon, 1);
  EXPECT_EQ(flat.cd.per, 0.0);
  EXPECT_EQ(flat.cd.kmon, 1);
  EXPECT_EQ(fast.cd.kmon, 0);
  EXPECT_EQ(fast.cd.ygamma, 1.15);
}

// A number must be used up to its last character, so 16x, 1.5 for a whole number and 0,5 are
// refused, as is nan. Words are case-sensitive: RGB is no rgb. An empty value after = is reported
// as a bad value, unlike a missing one.
TEST(EnglishOptions, BadCommandLinesStopWithOneLineNamingTheOption) {
  struct Case {
    std::vector<std::string> args;
    const char* mentions;
  } cases[] = {
      {{"--colors", "16x"}, "--colors '16x'"},
      {{"--colors", "1.5"}, "--colors '1.5'"},
      {{"--colors="}, "--colors ''"},
      {{"--strength", "0,5"}, "--strength '0,5'"},
      {{"--strength", "nan"}, "--strength 'nan'"},
      {{"--diffusion", "RGB"}, "none, rgb, working"},
      {{"--space", "cielab"}, "--space 'cielab'"},
      {{"--preset", "better"}, "best, best-flat, fast"},
      {{"--kmeans=1"}, "'--kmeans=1' takes no value"},
      {{"--quiet=yes"}, "takes no value"},
      {{"--colors"}, "'--colors' needs a value"},
      {{"--preset"}, "'--preset' needs a value"},
  };
  for (const Case& c : cases) expect_usage_line(parse_options(c.args), c.mentions);
}

// Wrong dashes and wrong case count as typing slips too: -colors leads to --colors and --irosuu to
// -irosuu. -x is one letter away from -g, -b and -t and still gets no suggestion.
TEST(EnglishOptions, MistypedOptionsGetTheClosestSpelling) {
  struct Case {
    const char* typed;
    const char* suggestion; // empty: none
  } cases[] = {
      {"-irosu", "-irosuu"},
      {"--colours", "--colors"},
      {"-colors", "--colors"},
      {"--irosuu", "-irosuu"},
      {"--kmean", "--kmeans"},
      {"--diffusoin", "--diffusion"},
      {"-Edge", "-edge"},
      {"--Colors", "--colors"},
      {"--nokmeans", "--no-kmeans"},
      {"--edge-treshold", "--edge-threshold"},
      {"-x", ""},
      {"--frobnicate", ""},
      {"-", ""},
      {"--", ""},
      {"-zz", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SuggestOption(c.typed), c.suggestion) << c.typed;
    Parsed p = parse_options({c.typed});
    EXPECT_EQ(p.status, kExitUsage);
    EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << p.err;
    // An empty suggestion has a zero first character. The whole message is then compared, which
    // also proves that no guess was added.
    if (*c.suggestion)
      EXPECT_NE(p.err.find(std::string("did you mean ") + c.suggestion + "?"), std::string::npos)
          << p.err;
    else
      EXPECT_EQ(p.err, std::string("quorvane: unrecognised option '") + c.typed +
                           "' (-h lists the options)\n");
  }
}

// The message names the spelling that set the value last: after --colors 1 -irosuu 40000 it speaks
// of -irosuu 40000. The --kernel row also shows that -1 is taken as a value, not as an option.
TEST(EnglishOptions, RangeMessagesNameTheSpellingUsed) {
  struct Case {
    std::vector<std::string> args;
    const char* message; // empty: accepted
  } cases[] = {
      {{"--colors", "1"}, "quorvane: --colors 1 is out of range (allowed 2..32767)\n"},
      {{"-irosuu", "1"}, "quorvane: -irosuu 1 is out of range (allowed 2..32767)\n"},
      {{"--colors", "1", "-irosuu", "40000"},
       "quorvane: -irosuu 40000 is out of range (allowed 2..32767)\n"},
      {{"--space", "10"}, "quorvane: --space 10 is out of range (allowed 0..9)\n"},
      {{"--kernel", "-1"}, "quorvane: --kernel -1 is out of range (allowed 0..3)\n"},
      {{"--preset", "best", "-cs", "12"}, "quorvane: -cs 12 is out of range (allowed 0..9)\n"},
  };
  for (const Case& c : cases) {
    // With both file names given, the range is the one thing wrong with the line.
    std::vector<std::string> args = {"-i", "a", "-o", "b"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Parsed p = parse_options(args);
    ASSERT_EQ(p.status, -1) << p.err;
    std::string err;
    EXPECT_EQ(check_status(p.cd, &err), kExitUsage);
    EXPECT_EQ(err, c.message);
  }
}

// Each checked range holds at both ends and in both spellings.
TEST(EnglishOptions, EveryCheckedRangeIsEnforcedAtBothEnds) {
  for (const OptionEntry& o : OptionTable()) {
    if (!o.checked) continue;
    for (const char* spelling : {o.name, o.english}) {
      // Either spelling of an entry may be null.
      if (!spelling) continue;
      const std::string dashes = spelling == o.name ? "-" : "--";
      // For irosuu, allowed 2..32767, this tries 1, 2, 32767 and 32768, and the outer two must be
      // refused. The bounds are widened before the step beyond them, so a limit at the end of a
      // narrower type does not overflow.
      for (int64_t v : {int64_t(o.lo) - 1, int64_t(o.lo), int64_t(o.hi), int64_t(o.hi) + 1}) {
        SCOPED_TRACE(dashes + spelling + " " + std::to_string(v));
        Parsed p = parse_options({"-i", "a", "-o", "b", dashes + spelling, std::to_string(v)});
        ASSERT_EQ(p.status, -1) << p.err;
        std::string err;
        EXPECT_EQ(check_status(p.cd, &err), v < o.lo || v > o.hi ? kExitUsage : -1) << err;
      }
    }
  }
}

// Arguments take effect from left to right: --help stops before the bad --colors x is looked at,
// while the bad value placed first ends in a usage error with nothing on standard output.
TEST(EnglishOptions, HelpAndVersionGoToStandardOutputAndStopTheParse) {
  Parsed help = parse_options({"--help", "--colors", "x"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("Usage: quorvane", 0), 0u);
  Parsed bad_first = parse_options({"--colors", "x", "--help"});
  EXPECT_EQ(bad_first.status, kExitUsage);
  EXPECT_EQ(bad_first.out, "");
  Parsed version = parse_options({"--version"});
  EXPECT_EQ(version.status, 0);
  // The version text is fixed here and must change together with the program's.
  EXPECT_EQ(version.out, "quorvane 1.0.0\n");
  EXPECT_EQ(version.err, "");
}

} // namespace
