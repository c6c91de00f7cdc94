// The number of threads changes nothing a run gives: exit status, standard
// output, standard error (time texts masked) and output file are the same
// with -threads 1, 2, 3 and 8 and without the option (one per core), for
// option sets that between them take every stage through each of its modes,
// on a small image and on a photograph crop large enough for every stage to
// share its work out.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/run_binary.h"
#include "formats/bmp.h"

namespace {

struct Outcome {
  int status;
  std::string out, err, file;
};

bool operator==(const Outcome& a, const Outcome& b) {
  return a.status == b.status && a.out == b.out && a.err == b.err && a.file == b.file;
}

// A 160x120 crop of the shipped photograph (some 10,000 colours), written
// once into the directory.
std::string WriteCrop(const TempDir& dir) {
  BmpImage photo;
  EXPECT_EQ(bmp_read(QUORVANE_SOURCE_DIR "/samples/photo512.bmp", &photo).status, BmpStatus::ok);
  const int w = 160, h = 120, x0 = 200, y0 = 150;
  std::vector<uint8_t> r, g, b;
  std::vector<int32_t> index;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t at = static_cast<size_t>(y0 + y) * photo.hsize + (x0 + x);
      index.push_back(static_cast<int32_t>(r.size()));
      r.push_back(photo.R[at]);
      g.push_back(photo.G[at]);
      b.push_back(photo.B[at]);
    }
  const std::string path = dir.file("crop.bmp");
  FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_TRUE(bmp_write24(f, w, h, r.data(), g.data(), b.data(), index.data()));
  std::fclose(f);
  return path;
}

Outcome RunWith(const std::string& input, std::vector<std::string> args,
                const std::string& threads) {
  TempDir dir;
  args.insert(args.begin(), {"-i", input, "-o", "out"});
  if (!threads.empty()) args.insert(args.end(), {"-threads", threads});
  const RunResult r = run_quorvane(args, dir.path);
  const std::string file = dir.file(file_exists(dir.file("out.bmp")) ? "out.bmp" : "none");
  return {r.status, r.out, mask_times(r.err), file_exists(file) ? read_file(file) : "-"};
}

// Set i takes the i-th value of every family at once (families of different
// lengths wrap), so that the sets cover each value of each family; k-means,
// the low-pass filter and the dark clamp come on top.
std::vector<std::vector<std::string>> OptionSets() {
  const char* cs[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  const char* edge[] = {"0", "1", "2", "3", "4", "5", "6", "7"};
  const char* omh[] = {"0", "1", "2", "3", "4"};
  const char* bun[] = {"0", "1", "2", "3", "4", "5"};
  const char* edon[] = {"0", "1", "2"};
  const char* dither[] = {"0", "1", "2", "3"};
  const char* irosuu[] = {"256", "16", "2", "1000", "64"};
  std::vector<std::vector<std::string>> sets;
  for (int i = 0; i < 12; ++i) {
    std::vector<std::string> s = {"-cs",      cs[i % 10],    "-edge",    edge[i % 8],  "-omh",
                                  omh[i % 5], "-bun",        bun[i % 6], "-edon",      edon[i % 3],
                                  "-dither",  dither[i % 4], "-irosuu",  irosuu[i % 5]};
    // The L*a*b* and L*u*v* spaces take no fractional lightness gamma.
    if (i % 10 == 1 || i % 10 == 2) s.insert(s.end(), {"-ygamma", "1"});
    sets.push_back(s);
  }
  sets.push_back({"-kmon", "1", "-edon", "0", "-irosuu", "32"});
  sets.push_back({"-kmon", "1", "-edge", "4", "-irosuu", "16"});
  sets.push_back({"-lpfon", "1", "-lpfk", "0.6", "-edon", "1"});
  sets.push_back({"-hasyori", "30", "-cs", "0", "-dither", "2", "-per", "1"});
  return sets;
}

class Threads : public testing::TestWithParam<int> {};

TEST_P(Threads, GiveTheSameRun) {
  TempDir images;
  const std::string inputs[] = {QUORVANE_SOURCE_DIR "/tests/fixtures/scene24x18.bmp",
                                WriteCrop(images)};
  const std::vector<std::string> args = OptionSets()[GetParam()];
  for (const std::string& input : inputs) {
    const Outcome one = RunWith(input, args, "1");
    EXPECT_EQ(one.status, 0) << one.err;
    for (const char* threads : {"2", "3", "8", ""})
      EXPECT_TRUE(RunWith(input, args, threads) == one)
          << input << " with -threads '" << threads << "' differs from -threads 1";
  }
}

INSTANTIATE_TEST_SUITE_P(OptionSets, Threads, testing::Range(0, 16));

} // namespace
