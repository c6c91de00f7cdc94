// Whole runs of the real binary on the committed fixtures, compared with the
// expected standard output, standard error (time texts masked) and output
// file in tests/cli/expected/. These are change detectors: when a change of
// results is intended, regenerate them with
//   QUORVANE_UPDATE_EXPECTED=1 ctest --test-dir build -R EndToEnd
// and review the difference before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/run_binary.h"

namespace {

const std::string kFixtures = QUORVANE_SOURCE_DIR "/tests/fixtures/";
const std::string kExpected = QUORVANE_SOURCE_DIR "/tests/cli/expected/";

struct Golden {
  const char* name;
  const char* fixture;
  std::vector<std::string> args;
};

// Settings under which the working space is the plain RGB cube.
const std::vector<std::string> kPlainRgb = {"-cs",     "0", "-t",      "0", "-r",      "1",
                                            "-g",      "1", "-b",      "1", "-gamma",  "1",
                                            "-rgamma", "1", "-bgamma", "1", "-ygamma", "1"};

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void check_or_update(const std::string& path, const std::string& actual) {
  if (std::getenv("QUORVANE_UPDATE_EXPECTED")) {
    write_file(path, actual);
    return;
  }
  ASSERT_TRUE(file_exists(path)) << path << " is missing; see the top of this file";
  EXPECT_TRUE(read_file(path) == actual) << "differs from " << path;
}

void run_golden(const Golden& g) {
  SCOPED_TRACE(g.name);
  TempDir dir;
  RunResult r = run_quorvane(plus({"-i", kFixtures + g.fixture, "-o", "out"}, g.args), dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  check_or_update(kExpected + g.name + ".stdout", r.out);
  check_or_update(kExpected + g.name + ".stderr", mask_times(r.err));
  check_or_update(kExpected + g.name + ".bmp", read_file(dir.file("out.bmp")));
}

// -edon 0: nearest mapping, across colour spaces, cut methods and box rules.
const Golden kNearest[] = {
    {"nearest_cs0", "scene24x18.bmp", {"-edon", "0", "-cs", "0", "-irosuu", "16"}},
    {"nearest_cs1", "scene24x18.bmp", {"-edon", "0", "-cs", "1", "-ygamma", "1", "-irosuu", "16"}},
    {"nearest_cs2", "scene24x18.bmp", {"-edon", "0", "-cs", "2", "-ygamma", "1", "-irosuu", "16"}},
    {"nearest_cs3", "scene24x18.bmp", {"-edon", "0", "-cs", "3", "-irosuu", "16"}},
    {"nearest_cs4", "scene24x18.bmp", {"-edon", "0", "-cs", "4", "-irosuu", "16"}},
    {"nearest_cs5", "scene24x18.bmp", {"-edon", "0", "-cs", "5", "-irosuu", "16"}},
    {"nearest_cs6", "scene24x18.bmp", {"-edon", "0", "-cs", "6", "-a", "0.02", "-irosuu", "16"}},
    {"nearest_cs7", "scene24x18.bmp", {"-edon", "0", "-cs", "7", "-irosuu", "16"}},
    {"nearest_cs8", "scene24x18.bmp", {"-edon", "0", "-cs", "8", "-irosuu", "16"}},
    {"nearest_cs9", "scene24x18.bmp", {"-edon", "0", "-cs", "9", "-irosuu", "16"}},
    {"nearest_omh0", "scene24x18.bmp", {"-edon", "0", "-omh", "0", "-irosuu", "8"}},
    {"nearest_omh1", "scene24x18.bmp", {"-edon", "0", "-omh", "1", "-irosuu", "8"}},
    {"nearest_omh2", "scene24x18.bmp", {"-edon", "0", "-omh", "2", "-irosuu", "8"}},
    {"nearest_omh3", "scene24x18.bmp", {"-edon", "0", "-omh", "3", "-irosuu", "8"}},
    {"nearest_bun0", "scene24x18.bmp", {"-edon", "0", "-bun", "0", "-irosuu", "12"}},
    {"nearest_bun2", "scene24x18.bmp", {"-edon", "0", "-bun", "2", "-irosuu", "12"}},
    {"nearest_bun3", "scene24x18.bmp", {"-edon", "0", "-bun", "3", "-irosuu", "12"}},
    {"nearest_bun4", "scene24x18.bmp", {"-edon", "0", "-bun", "4", "-irosuu", "12"}},
    {"nearest_bun5", "scene24x18.bmp", {"-edon", "0", "-bun", "5", "-irosuu", "12"}},
    {"nearest_bun6", "scene24x18.bmp", {"-edon", "0", "-bun", "6", "-irosuu", "12"}},
    {"nearest_pw1_t30", "scene24x18.bmp", {"-edon", "0", "-pw", "1", "-t", "30", "-irosuu", "12"}},
    {"nearest_traces", "scene24x18.bmp", {"-edon", "0", "-edge", "7", "-irosuu", "48"}},
    {"nearest_many_colours", "scene24x18.bmp", {"-edon", "0", "-edge", "7", "-irosuu", "300"}},
    {"nearest_letter_f", "letter_f.bmp", {"-edon", "0", "-edge", "7", "-irosuu", "4"}},
};

TEST(EndToEnd, NearestMapping) {
  for (const Golden& g : kNearest) run_golden(g);
}

// The default run and the option families of edges, diffusion, k-means and
// the low-pass filter.
const Golden kFull[] = {
    {"default", "scene24x18.bmp", {}},
    {"default_letter_f", "letter_f.bmp", {}},
    {"default_column", "column1x9.bmp", {"-irosuu", "4"}},
    {"default_row", "row9x1.bmp", {"-irosuu", "4"}},
    {"edon1", "scene24x18.bmp", {"-edon", "1", "-irosuu", "16"}},
    {"edon2", "scene24x18.bmp", {"-edon", "2", "-irosuu", "16"}},
    {"dither1_edon1", "scene24x18.bmp", {"-edon", "1", "-dither", "1", "-irosuu", "16"}},
    {"dither2_edon1", "scene24x18.bmp", {"-edon", "1", "-dither", "2", "-irosuu", "16"}},
    {"dither3_edon1", "scene24x18.bmp", {"-edon", "1", "-dither", "3", "-irosuu", "16"}},
    {"dither1", "scene24x18.bmp", {"-dither", "1", "-irosuu", "16"}},
    {"dither2", "scene24x18.bmp", {"-dither", "2", "-irosuu", "16", "-per", "0.57"}},
    {"dither3", "scene24x18.bmp", {"-dither", "3", "-irosuu", "16", "-per", "1"}},
    {"kmeans", "scene24x18.bmp", {"-kmon", "1", "-irosuu", "16"}},
    {"kmeans_nearest", "scene24x18.bmp", {"-kmon", "1", "-edon", "0", "-irosuu", "16"}},
    {"kmeans_reseed", "letter_f.bmp", {"-kmon", "1", "-edge", "7", "-irosuu", "6"}},
    {"kmeans_limit", "four.bmp", {"-kmon", "1", "-edge", "7", "-irosuu", "4"}},
    // Four different gammas: none can stand in for another on the way.
    {"gammas",
     "scene24x18.bmp",
     {"-rgamma", "0.9", "-gamma", "1.2", "-bgamma", "1.4", "-ygamma", "1.05", "-irosuu", "16"}},
    {"lpf", "scene24x18.bmp", {"-lpfon", "1", "-lpfk", "0.5", "-irosuu", "16"}},
    {"lpf_clamp_rgb",
     "scene24x18.bmp",
     {"-lpfon", "1", "-hasyori", "20", "-edon", "1", "-cs", "0", "-irosuu", "16"}},
    {"edge0", "scene24x18.bmp", {"-edge", "0", "-irosuu", "16"}},
    {"edge1", "scene24x18.bmp", {"-edge", "1", "-irosuu", "16"}},
    {"edge2", "scene24x18.bmp", {"-edge", "2", "-irosuu", "16"}},
    {"edge3", "scene24x18.bmp", {"-edge", "3", "-et", "10", "-irosuu", "16"}},
    {"edge4", "scene24x18.bmp", {"-edge", "4", "-irosuu", "16"}},
    {"edge4_pw2", "scene24x18.bmp", {"-edge", "4", "-bai", "2", "-pw2", "0.5", "-irosuu", "16"}},
    {"edge5", "scene24x18.bmp", {"-edge", "5", "-et", "10", "-irosuu", "16"}},
    {"edge6_et5", "scene24x18.bmp", {"-edge", "6", "-et", "5", "-irosuu", "16"}},
    {"edge7", "scene24x18.bmp", {"-edge", "7", "-irosuu", "16"}},
    {"all_edges", "scene24x18.bmp", {"-et", "0", "-irosuu", "4"}},
};

TEST(EndToEnd, FullPipeline) {
  for (const Golden& g : kFull) run_golden(g);
}

// Four pixels worked out by hand in the plain RGB cube: black, black / white,
// red. The principal axis of all four is the grey axis (1,1,1)/sqrt(3); the
// rounded projections are -146, -146, 294, 0, whose median threshold is -1, so
// white and red (at or above it) form box 0 and black box 1. For three
// colours box 0 is cut along (1,1,0)/sqrt(2): red and white round to -179 and
// 180, the threshold is 179 and white becomes box 2.
TEST(EndToEnd, FourPixelsWorkedOutByHand) {
  struct Case {
    const char* irosuu;
    const char* stdout_text;
    std::vector<uint8_t> table; // blue, green, red, 0 per entry
    std::vector<uint8_t> rows;  // bottom row first, padded to 4 bytes
  } cases[] = {
      {"2",
       "hsize=2,vsize=2\nEDGE gasosuu=0\nMIN=-146,MED=-1,MAX=294\n"
       "edge denai gasosuu = 4\npalette sou gasosuu=4\n",
       {128, 128, 255, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 1, 1, 0, 0}},
      {"3",
       "hsize=2,vsize=2\nEDGE gasosuu=0\nMIN=-146,MED=-1,MAX=294\nMIN=-179,MED=179,MAX=180\n"
       "edge denai gasosuu = 4\npalette sou gasosuu=4\n",
       {0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 0},
       {2, 0, 0, 0, 1, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.irosuu);
    TempDir dir;
    RunResult r = run_quorvane(plus({"-i", kFixtures + "four.bmp", "-o", "out", "-irosuu", c.irosuu,
                                     "-edon", "0", "-edge", "7", "-omh", "1"},
                                    kPlainRgb),
                               dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.stdout_text);
    std::string file = read_file(dir.file("out.bmp"));
    ASSERT_EQ(file.size(), 1078u + 8);
    std::vector<uint8_t> table(file.begin() + 54, file.begin() + 54 + c.table.size());
    EXPECT_EQ(table, c.table);
    for (size_t i = 54 + c.table.size(); i < 1078; ++i) ASSERT_EQ(file[i], 0);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 1078, file.end()), c.rows);
  }
}

} // namespace
