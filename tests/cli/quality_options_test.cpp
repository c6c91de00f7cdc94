// The options beside the original ones that trade colours for quality:
// --exact-colors, --max-error and --skip-if-larger, run through the binary.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/run_binary.h"
#include "formats/encode.h"
#include "formats/read.h"
#include "quality/quality.h"

namespace {

const std::string kFixtures = QUORVANE_SOURCE_DIR "/tests/fixtures/";

DecodedImage read_image(const std::string& path) {
  DecodedImage image;
  EXPECT_EQ(image_read_path(path.c_str(), ReadOptions{}, &image).status, ReadStatus::ok) << path;
  return image;
}

QualityFigures quality_of(const std::string& input, const std::string& output) {
  const DecodedImage a = read_image(input), b = read_image(output);
  EXPECT_EQ(a.hsize, b.hsize);
  EXPECT_EQ(a.vsize, b.vsize);
  return MeasureQuality(a.hsize * a.vsize, a.R.data(), a.G.data(), a.B.data(), b.R.data(),
                        b.G.data(), b.B.data());
}

// An image with no more colours than asked comes back unchanged at once with
// a preset: k-means, which every preset but fast turns on, never starts. One
// with more colours, or with the option turned off, goes through the cut.
TEST(QualityOptions, FewColoursComeBackExactWithAPreset) {
  TempDir dir;
  const std::string no_kmeans = "Kmean START Time: \n";
  for (const char* preset : {"best", "best-flat", "fast"}) {
    for (const char* fixture : {"letter_f.bmp", "four.bmp", "column1x9.bmp"}) {
      const std::string out = dir.file(std::string(preset) + fixture + ".png");
      const RunResult r = run_quorvane(
          {"-i", kFixtures + fixture, "-o", out, "--preset", preset, "--colors", "8"}, dir.path);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.err.find(no_kmeans), std::string::npos) << r.err;
      EXPECT_TRUE(std::isinf(quality_of(kFixtures + fixture, out).psnr)) << preset << fixture;
    }
  }
  const std::vector<std::vector<std::string>> cut_runs = {
      {"-i", kFixtures + "letter_f.bmp", "-o", "off.png", "--preset", "best", "--exact-colors", "0",
       "--colors", "8"},
      {"-i", kFixtures + "scene24x18.bmp", "-o", "many.png", "--preset", "best", "--colors", "8"}};
  for (const auto& args : cut_runs) {
    const RunResult r = run_quorvane(args, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find(no_kmeans), std::string::npos) << args[3];
  }
}

// With alpha too: four colours, two of them translucent, come back as they are.
TEST(QualityOptions, FewColoursWithAlphaComeBackExact) {
  TempDir dir;
  PngPicture rgba;
  rgba.width = 5;
  rgba.height = 3;
  rgba.color_type = 6;
  const std::vector<uint16_t> colours[4] = {
      {200, 30, 30, 255}, {20, 40, 220, 128}, {250, 250, 250, 0}, {10, 200, 10, 30}};
  for (int p = 0; p < 15; ++p)
    rgba.samples.insert(rgba.samples.end(), colours[p * 7 % 4].begin(), colours[p * 7 % 4].end());
  const Bytes in = png_encode(rgba);
  write_file(dir.file("in.png"), std::string(in.begin(), in.end()));
  const RunResult r = run_quorvane(
      {"-i", "in.png", "-o", "out.png", "--preset", "best", "--colors", "8"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Kmean START Time: \n"), std::string::npos) << r.err;
  ReadOptions keep;
  keep.keep_alpha = true;
  DecodedImage a, b;
  ASSERT_EQ(image_read_path(dir.file("in.png").c_str(), keep, &a).status, ReadStatus::ok);
  ASSERT_EQ(image_read_path(dir.file("out.png").c_str(), keep, &b).status, ReadStatus::ok);
  ASSERT_EQ(b.A.size(), a.A.size());
  for (size_t p = 0; p < a.A.size(); ++p) {
    EXPECT_EQ(b.A[p], a.A[p]) << p;
    if (a.A[p] == 0) continue; // a transparent pixel's colour is not kept
    EXPECT_EQ(b.R[p], a.R[p]) << p;
    EXPECT_EQ(b.G[p], a.G[p]) << p;
    EXPECT_EQ(b.B[p], a.B[p]) << p;
  }
}

TEST(QualityOptions, MaxErrorTakesFewerColoursThatReachIt) {
  TempDir dir;
  const std::string in = kFixtures + "scene24x18.bmp";
  for (const char* de : {"2", "6"}) {
    const std::string out = dir.file(std::string("scene-") + de + ".png");
    const RunResult r =
        run_quorvane({"-i", in, "-o", out, "--preset", "best-flat", "--max-error", de}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    const QualityFigures q = quality_of(in, out);
    EXPECT_LE(q.mean_de2000, std::stod(de));
    EXPECT_LT(q.colors, 256);
    // The console is that of one run at the count chosen.
    EXPECT_EQ(r.out.rfind("hsize=24,vsize=18\n", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("hsize=", 1), std::string::npos) << r.out;
  }
}

// The count chosen is the fewest whose plain run reaches the figure, at the
// figure itself and just below it, for every count up to --colors. Where the
// error rises with a count (best-flat at 7 colours), the count chosen still
// reaches the figure and one fewer misses it.
TEST(QualityOptions, MaxErrorChoosesTheFewestCountThatReachesIt) {
  TempDir dir;
  const std::string in = kFixtures + "scene24x18.bmp";
  constexpr int kMost = 12;
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"--preset", "best-flat"}}) {
    const auto run = [&](const std::vector<std::string>& more, const std::string& out) {
      std::vector<std::string> args = {"-i", in, "-o", out, "--threads", "1"};
      args.insert(args.end(), options.begin(), options.end());
      args.insert(args.end(), more.begin(), more.end());
      return run_quorvane(args, dir.path);
    };
    // The error of every count by plain runs; index = count.
    std::vector<double> error(kMost + 1, 0);
    std::vector<std::string> bytes(kMost + 1);
    bool falls = true;
    for (int c = 2; c <= kMost; ++c) {
      const std::string out = dir.file("plain" + std::to_string(c) + ".png");
      ASSERT_EQ(run({"--colors", std::to_string(c)}, out).status, 0);
      error[size_t(c)] = quality_of(in, out).mean_de2000;
      bytes[size_t(c)] = read_file(out);
      falls = falls && (c == 2 || error[size_t(c)] <= error[size_t(c) - 1]);
    }
    for (int c = 2; c <= kMost; ++c) {
      for (const double de : {error[size_t(c)], std::nextafter(error[size_t(c)], 0.0)}) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", de);
        const std::string out = dir.file("search.png");
        const RunResult r = run({"--colors", std::to_string(kMost), "--max-error", text}, out);
        int fewest = 0;
        for (int k = 2; k <= kMost && fewest == 0; ++k)
          if (error[size_t(k)] <= de) fewest = k;
        if (fewest == 0) {
          EXPECT_EQ(r.status, 99) << text;
          continue;
        }
        ASSERT_EQ(r.status, 0) << text << r.err;
        // The image is that of the plain run at the count chosen.
        int chosen = 0;
        const std::string got = read_file(out);
        for (int k = 2; k <= kMost && chosen == 0; ++k)
          if (bytes[size_t(k)] == got) chosen = k;
        ASSERT_NE(chosen, 0) << text;
        EXPECT_LE(error[size_t(chosen)], de) << text;
        if (chosen > 2) {
          EXPECT_GT(error[size_t(chosen) - 1], de) << text;
        }
        if (falls) {
          EXPECT_EQ(chosen, fewest) << text;
        }
      }
    }
  }
}

TEST(QualityOptions, UnreachableMaxErrorWritesNothingAndExits99) {
  // To a file (an existing one left as it was) and to standard output.
  for (const char* out : {"new.png", "-"}) {
    TempDir dir;
    write_file(dir.file("old.png"), "kept");
    const RunResult r = run_quorvane({"-i", kFixtures + "scene24x18.bmp", "-o", out, "--format",
                                      "png", "--colors", "2", "--max-error", "0.01"},
                                     dir.path);
    EXPECT_EQ(r.status, 99);
    EXPECT_NE(r.err.find("--max-error 0.01 is not reached with 2 colours"), std::string::npos)
        << r.err;
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"old.png"});
    if (std::string(out) == "-") {
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST(QualityOptions, MaxErrorRefusesAGivenPalette) {
  TempDir dir;
  const RunResult r = run_quorvane({"-i", kFixtures + "scene24x18.bmp", "-o", "out.png",
                                    "--max-error", "3", "--keep-colors", "FF0000"},
                                   dir.path);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--max-error does not go with"), std::string::npos) << r.err;
  EXPECT_TRUE(list_dir(dir.path).empty());
}

TEST(QualityOptions, SkipIfLargerKeepsOnlySmallerOutputs) {
  TempDir dir;
  // A 24-bit BMP input: its PNG is smaller and written.
  RunResult r = run_quorvane(
      {"-i", kFixtures + "scene24x18.bmp", "-o", "small.png", "--colors", "16", "--skip-if-larger"},
      dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(file_exists(dir.file("small.png")));
  // That PNG as input: an 8-bit BMP of it is larger, and not written.
  r = run_quorvane({"-i", "small.png", "-o", "big", "--colors", "16", "--skip-if-larger"},
                   dir.path);
  EXPECT_EQ(r.status, 98);
  EXPECT_NE(r.err.find("would be larger than"), std::string::npos) << r.err;
  EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"small.png"});
  // Without the option it is.
  r = run_quorvane({"-i", "small.png", "-o", "big", "--colors", "16"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(file_exists(dir.file("big.bmp")));
}

} // namespace
