// Hostile values for every option on a small image: every run ends in
// bounded time, either with status 0 and a valid BMP, or with a non-zero
// status, a message and no file at all; no temporary file is ever left. A
// value that is no number of a numeric option's type is refused at once.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cli/run_binary.h"
#include "core/control_data.h"
#include "core/number_text.h"
#include "formats/bmp.h"

namespace {

const std::string kImage = QUORVANE_SOURCE_DIR "/tests/fixtures/scene24x18.bmp";

const char* const kValues[] = {
    "", "abc", "-1", "0", "1e308", "-1e308", "nan", "inf", "12345678901234567890"};

// Options whose hostile value is combined with a switch that makes it matter.
const struct {
  const char* option;
  std::vector<std::string> with;
} kContexts[] = {
    {"bai", {"-edge", "4"}}, {"pw2", {"-edge", "4"}}, {"lpfk", {"-lpfon", "1"}},
    {"a", {"-cs", "5"}},     {"per", {"-edon", "1"}}, {"dither", {"-edon", "1"}},
};

std::vector<std::string> context(const std::string& option) {
  for (const auto& c : kContexts)
    if (option == c.option) return c.with;
  return {};
}

TEST(Hostile, EveryOptionWithEveryHostileValue) {
  int succeeded = 0;
  // Options the binary took as options (not refused as unknown) for every value.
  std::set<std::string> recognised, table;
  for (const OptionEntry& entry : OptionTable()) {
    if (!entry.name || KindOf(entry) > OptionKind::text) continue; // takes no value
    const char* option = entry.name;
    table.insert(option);
    int taken = 0;
    for (const char* value : kValues) {
      const std::string name = std::string("-") + option;
      SCOPED_TRACE(name + " '" + value + "'");
      TempDir dir;
      std::vector<std::string> args = {"-i", kImage, "-o", "out", "-irosuu", "16"};
      auto extra = context(option);
      args.insert(args.end(), extra.begin(), extra.end());
      args.insert(args.end(), {name, value});
      RunResult r = run_quorvane(args, dir.path, 60);
      if (r.err.find("unrecognised option") == std::string::npos) ++taken;
      ASSERT_LT(r.status, 128) << "killed or crashed: " << r.err;
      // A value that is not wholly a number of the option's type stops the
      // run at once, naming both.
      int32_t whole;
      double real;
      const bool number = KindOf(entry) == OptionKind::integer ? parse_whole_number(value, &whole)
                          : KindOf(entry) == OptionKind::real  ? parse_real_number(value, &real)
                                                               : true;
      if (!number) {
        EXPECT_EQ(r.status, kExitUsage);
        EXPECT_EQ(r.err, "quorvane: " + name + " '" + value + "' is not " +
                             (KindOf(entry) == OptionKind::integer ? "a whole number"
                                                                   : "a finite number") +
                             "\n");
      }
      std::vector<std::string> left = list_dir(dir.path);
      if (r.status == 0) {
        ++succeeded;
        // -o takes the hostile value as the output name.
        const std::string out =
            std::string(option) == "o" ? std::string(value) + ".bmp" : "out.bmp";
        ASSERT_EQ(left, std::vector<std::string>{out});
        std::string file = read_file(dir.file(out));
        ASSERT_GE(file.size(), 54u);
        EXPECT_EQ(file.substr(0, 2), "BM");
        uint32_t size = uint8_t(file[2]) | uint8_t(file[3]) << 8 | uint8_t(file[4]) << 16 |
                        uint32_t(uint8_t(file[5])) << 24;
        EXPECT_EQ(size, file.size());
        EXPECT_EQ(file.size(), bmp_size8(24, 18));
      } else {
        EXPECT_TRUE(r.err.rfind("quorvane: ", 0) == 0 ||
                    r.err.find("\nquorvane: ") != std::string::npos ||
                    r.err.find("Jacobi syuusoku simasen!!\n") != std::string::npos)
            << r.err;
        EXPECT_TRUE(left.empty()) << left.front();
      }
    }
    if (taken == int(std::size(kValues))) recognised.insert(option);
  }
  EXPECT_EQ(recognised, table) << "every option of the table was tried and taken";
  for (const auto& c : kContexts) EXPECT_TRUE(table.count(c.option)) << c.option;
  EXPECT_GT(succeeded, 0);
}

} // namespace
