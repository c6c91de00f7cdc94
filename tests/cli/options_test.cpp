// Option parsing, the usage text and the checks made before the input is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/parse_options.h"
#include "cli/run_binary.h"
#include "core/control_data.h"
#include "support/console_capture.h"

namespace {

// The original options print nothing on standard output.
Parsed parse(const std::vector<std::string>& args) {
  // A status of -1 means that parsing reached the end and the run would go on; any other value is
  // the exit status to stop with.
  Parsed p = parse_options(args);
  EXPECT_EQ(p.out, "");
  return p;
}

std::string help_text() { return read_file(QUORVANE_SOURCE_DIR "/tests/cli/expected/help.txt"); }

std::string settings_line(const std::string& help) {
  // Takes everything from the last occurrence of the label to the end. If the label is absent,
  // substr throws and the test fails.
  return help.substr(help.rfind("DEFAULT PARAM."));
}

TEST(Options, HelpTextAndDefaultSettingsAreExact) {
  // Help is printed from a settings record, so the defaults must be filled in first. The expected
  // text is compared byte for byte and belongs on standard error.
  control_data cd;
  set_defaults(&cd);
  CapturedConsole captured;
  print_help(&cd, captured.console());
  EXPECT_EQ(captured.err, help_text());
  EXPECT_EQ(captured.out, "");
}

TEST(Options, HelpShowsTheSettingsParsedBeforeIt) {
  // Help prints the settings as they stand when it is reached and ends parsing there, so an -edge
  // that follows leaves the text at its defaults.
  for (const char* h : {"-h", "-help"}) {
    Parsed after = parse({"-edge", "3", h});
    EXPECT_EQ(after.status, 0);
    EXPECT_NE(settings_line(after.err).find("edge=3,"), std::string::npos);
    Parsed before = parse({h, "-edge", "3"});
    EXPECT_EQ(before.status, 0);
    EXPECT_EQ(before.err, help_text());
  }
}

TEST(Options, ValuesMustBeWhollyNumbersOfTheOptionsType) {
  // A leading sign is part of a value, so -1 after -cs is not taken for an option. Reals may use
  // an exponent or hexadecimal form: 12.5e1 is 125, and 0x1p2 is 1 times 2 squared, or 4.
  Parsed p = parse({"-irosuu", "+16", "-cs", "-1", "-t", "12.5e1", "-per", ".5", "-g", "0x1p2",
                    "-a", "4.", "-et", "-0", "-r", "5e-1"});
  ASSERT_EQ(p.status, -1) << p.err;
  EXPECT_EQ(p.cd.irosuu, 16);
  EXPECT_EQ(p.cd.cs, -1);
  EXPECT_EQ(p.cd.t, 125.0);
  EXPECT_EQ(p.cd.per, 0.5);
  EXPECT_EQ(p.cd.g, 4.0);
  EXPECT_EQ(p.cd.a, 4.0);
  EXPECT_EQ(p.cd.et, 0);
  EXPECT_EQ(p.cd.r, 0.5);

  // The cases cover trailing characters, blanks on either side, empty values and overflow:
  // -2147483649 is one below the smallest 32-bit integer, and 1e400 exceeds a double. Hexadecimal
  // is refused for whole numbers though reals accept it, and -h after -edge is a bad value, not a
  // request for help.
  const struct {
    const char* option;
    const char* value;
    const char* kind;
  } refused[] = {
      {"-irosuu", "16x", "a whole number"},
      {"-irosuu", "16.7", "a whole number"},
      {"-et", "", "a whole number"},
      {"-bun", " 16", "a whole number"},
      {"-cs", "0x10", "a whole number"},
      {"-hasyori", "99999999999999999999", "a whole number"},
      {"-bun", "-2147483649", "a whole number"},
      {"-edge", "-h", "a whole number"},
      {"-per", "0,5", "a finite number"},
      {"-per", "abc", "a finite number"},
      {"-t", "", "a finite number"},
      {"-g", "0.5 ", "a finite number"},
      {"-per", "nan", "a finite number"},
      {"-r", "inf", "a finite number"},
      {"-g", "1e400", "a finite number"},
  };
  // The bad value stands between valid options, so the exact message also shows that nothing else
  // is reported before or after it.
  for (const auto& c : refused) {
    Parsed bad = parse({"-i", "in.bmp", c.option, c.value, "-o", "out"});
    EXPECT_EQ(bad.status, kExitUsage) << c.option << " '" << c.value << "'";
    EXPECT_EQ(bad.err,
              std::string("quorvane: ") + c.option + " '" + c.value + "' is not " + c.kind + "\n");
  }
  // Read left to right: a bad value before -h stops the run, -h before one
  // prints the help.
  Parsed before = parse({"-per", "0,5", "-h"});
  EXPECT_EQ(before.status, kExitUsage);
  EXPECT_EQ(before.err, "quorvane: -per '0,5' is not a finite number\n");
  Parsed help = parse({"-h", "-per", "0,5"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, help_text());
}

TEST(Options, TextValueIsTheNextArgumentWhateverItLooksLike) {
  // Parsing stores --format -1 without judging it; the names allowed there are checked later by
  // check_status.
  Parsed p = parse({"-i", "a.bmp", "stray", "-i", "-h", "-o", "-x", "--format", "-1"});
  ASSERT_EQ(p.status, -1) << p.err;
  EXPECT_EQ(p.cd.infile, "-h") << "the last -i wins; plain words are skipped";
  EXPECT_EQ(p.cd.outfile, "-x");
  EXPECT_EQ(p.cd.format, "-1");
  EXPECT_TRUE(p.cd.has_infile && p.cd.has_outfile);
}

TEST(Options, LongFileNamesAreKeptWhole) {
  // The output name comes to 1201 characters. No file is opened while parsing, so the names need
  // not exist.
  std::string name(600, 'n');
  Parsed p = parse({"-i", name, "-o", name + "/" + name});
  EXPECT_EQ(p.cd.infile, name);
  EXPECT_EQ(p.cd.outfile, name + "/" + name);
}

// Each entry of the exported table sets a field of its own; where the
// settings line shows that field, it shows the value under the option's name.
TEST(Options, EveryTableEntrySetsItsOwnField) {
  std::vector<ptrdiff_t> fields; // offsets in the record
  for (const OptionEntry& o : OptionTable()) {
    // The comparison leans on the declaration order of OptionKind; a new kind that takes a value
    // must be placed with care and given a case in the switch below.
    if (!o.name || KindOf(o) > OptionKind::text) continue; // takes no value
    SCOPED_TRACE(o.name);
    // The value 3 is valid as a whole number, a real and a text, so one value serves every kind.
    // Each option is parsed alone into a fresh record.
    Parsed p = parse({std::string("-") + o.name, "3"});
    ASSERT_EQ(p.status, -1) << p.err;
    const void* field = nullptr;
    switch (KindOf(o)) {
      case OptionKind::integer:
        field = &(p.cd.*std::get<int32_t control_data::*>(o.field));
        EXPECT_EQ(*static_cast<const int32_t*>(field), 3);
        break;
      case OptionKind::real:
        field = &(p.cd.*std::get<double control_data::*>(o.field));
        EXPECT_EQ(*static_cast<const double*>(field), 3.0);
        break;
      case OptionKind::text:
        field = &(p.cd.*std::get<std::string control_data::*>(o.field));
        EXPECT_EQ(*static_cast<const std::string*>(field), "3");
        // A text field cannot tell by itself whether it was set, so its entry must also name a
        // flag that parsing turns on.
        ASSERT_NE(o.given, nullptr);
        EXPECT_TRUE(p.cd.*o.given);
        break;
      default: break;
    }
    // Each pass has its own record, so addresses could not be compared between passes; the
    // distance from the start of the record can.
    fields.push_back(reinterpret_cast<const char*>(field) - reinterpret_cast<const char*>(&p.cd));

    CapturedConsole help;
    print_help(&p.cd, help.console());
    // "DEFAULT PARAM. edge=6,et=20,...": each name follows a blank or a comma.
    std::string line = settings_line(help.err);
    // With blanks turned into commas, every name has a comma before it, the first one too. The key
    // for -t is then ,t= and cannot match inside ,et=20.
    std::replace(line.begin(), line.end(), ' ', ',');
    std::string key = ",";
    key += o.name;
    key += '=';
    const size_t at = line.find(key);
    // An option missing from the settings line is passed over here; its field was already checked
    // above. Only the first character is compared, so a real printed with decimals matches as
    // well.
    if (at != std::string::npos) {
      EXPECT_EQ(line.substr(at + key.size(), 1), "3") << line;
    }
  }
  // Sorting brings equal offsets side by side, which is what adjacent_find needs to see a
  // duplicate.
  std::sort(fields.begin(), fields.end());
  EXPECT_EQ(std::adjacent_find(fields.begin(), fields.end()), fields.end())
      << "two options set the same field";
}

TEST(Options, UnknownOptionsAndMissingValuesStopWithUsageStatus) {
  // Names are matched whole and by case: a capital, a missing letter, a lone dash or an old name
  // with two dashes is unknown, even after a valid option. A last option without its value is
  // reported by its own name.
  struct Case {
    std::vector<std::string> args;
    const char* names;
  } cases[] = {
      {{"-Edge", "3"}, "'-Edge'"},   {{"-"}, "'-'"},
      {{"-irosu", "8"}, "'-irosu'"}, {{"-edge", "3", "--edge", "4"}, "'--edge'"},
      {{"-irosuu"}, "'-irosuu'"},    {{"-i", "in.bmp", "-o"}, "'-o'"},
  };
  for (const Case& c : cases) expect_usage_line(parse(c.args), c.names);
}

// What the user typed reaches the terminal quoted, with control characters
// and bytes that are no text escaped: one line, and no escape sequence.
TEST(Options, NamesAndValuesInMessagesAreQuotedAndEscaped) {
  // In these literals a \x escape swallows every hexadecimal digit that follows it, so the next
  // character must not be one; here it is a bracket or the end of the string.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"-irosu\x1b[2J", "8"},
       "quorvane: unrecognised option '-irosu\\x1b[2J' (-h lists the options)\n"},
      {{"--colours\n", "8"},
       "quorvane: unrecognised option '--colours\\n' (did you mean --colors?)\n"},
      {{"-irosuu", "16\nEND"}, "quorvane: -irosuu '16\\nEND' is not a whole number\n"},
      {{"-per", "0.5\x1b]0;t\a"}, "quorvane: -per '0.5\\x1b]0;t\\a' is not a finite number\n"},
      {{"--space", "lab\r"},
       "quorvane: --space 'lab\\r' is not a whole number nor one of rgb, lab, luv, yuv, gcs, "
       "yuv-scurve, rgb-scurve, rgb-knee, yuv-knee, yuv-mixed\n"},
      {{"--preset", "it's\x9b"},
       "quorvane: --preset 'it\\'s\\x9b' is not one of best, best-flat, fast\n"},
      {{"--kmeans=\x1b"}, "quorvane: option '--kmeans=\\x1b' takes no value\n"},
      {{"-i", "a", "-o", "b", "--format", "p\nng"},
       "quorvane: --format 'p\\nng' is not one of bmp, png, gif\n"},
      {{"-i", "a", "-o", "b", "--background", "\x1b[0m"},
       "quorvane: --background '\\x1b[0m' is not a colour RRGGBB\n"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    std::string err = p.err;
    // The format and background cases pass parsing, and their message comes only from
    // check_status. The others already stopped with a message, which must not be overwritten.
    if (p.status == -1) check_status(p.cd, &err);
    EXPECT_EQ(err, c.message);
  }
}

TEST(Options, SettingsNoStageCanHandleAreRefused) {
  // Limits are tried from both sides where it matters: 2 and 32767 colours pass while 1 and 32768
  // do not, and -cs 9 passes while 10 does not. Format names are matched by case. A background
  // needs exactly six hexadecimal digits of either case, with an optional # before them. Huge but
  // finite filter values are accepted.
  struct Case {
    std::vector<std::string> args;
    const char* mentions; // empty: accepted
  } cases[] = {
      {{"-i", "a", "-o", "b"}, ""},
      {{"-o", "b"}, "-i"},
      {{"-i", "a"}, "-o"},
      {{"-i", "a", "-o", "b", "-irosuu", "1"}, "-irosuu 1"},
      {{"-i", "a", "-o", "b", "-irosuu", "2"}, ""},
      {{"-i", "a", "-o", "b", "-irosuu", "32767"}, ""},
      {{"-i", "a", "-o", "b", "-irosuu", "32768"}, "-irosuu 32768"},
      {{"-i", "a", "-o", "b", "-edon", "3"}, "-edon 3"},
      {{"-i", "a", "-o", "b", "-edon", "-1"}, "-edon -1"},
      {{"-i", "a", "-o", "b", "-cs", "10"}, "-cs 10"},
      {{"-i", "a", "-o", "b", "-cs", "9"}, ""},
      {{"-i", "a", "-o", "b", "-dither", "4"}, "-dither 4"},
      {{"-i", "a", "-o", "b", "-omh", "5"}, "-omh 5"},
      {{"-i", "a", "-o", "b", "-edge", "9", "-et", "512", "-bun", "7"}, ""},
      {{"-i", "a", "-o", "b", "--format", "png"}, ""},
      {{"-i", "a", "-o", "b", "--format", "bmp"}, ""},
      {{"-i", "a", "-o", "b", "--format", "PNG"}, "--format 'PNG' is not one of bmp, png, gif"},
      {{"-i", "a", "-o", "b", "--compression", "best"}, ""},
      {{"-i", "a", "-o", "b", "--compression", "9"},
       "--compression '9' is not one of normal, best"},
      {{"-i", "a", "-o", "b", "--background", "00ff7F"}, ""},
      {{"-i", "a", "-o", "b", "--background", "#102030"}, ""},
      {{"-i", "a", "-o", "b", "--background", "fff"}, "--background 'fff' is not a colour RRGGBB"},
      {{"-i", "a", "-o", "b", "--background", "12345g"}, "'12345g'"},
      {{"-i", "a", "-o", "b", "--background", "1234567"}, "'1234567'"},
      {{"-i", "a", "-o", "b", "-lpfk", "1e308", "-a", "-1e308"}, ""},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    // Parsing must accept every case, so that a refusal can only come from check_status.
    ASSERT_EQ(p.status, -1);
    std::string err;
    const int status = check_status(p.cd, &err);
    // An empty text marks a case that must pass, for which check_status returns -1. It has to be
    // told apart first, since find would match an empty text in any message.
    if (*c.mentions == 0) {
      EXPECT_EQ(status, -1) << err;
    } else {
      EXPECT_EQ(status, kExitUsage) << c.mentions;
      EXPECT_EQ(err.rfind("quorvane: ", 0), 0u) << err;
      EXPECT_NE(err.find(c.mentions), std::string::npos) << err;
    }
  }
}

} // namespace
