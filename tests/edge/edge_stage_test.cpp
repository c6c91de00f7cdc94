// The edge stage against the plane-by-plane route and on whole images.
#include "edge/edge_stage.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "common/parallel.h"
#include "edge/images.h"
#include "edge/reference.h"

namespace {

using edge_test::Filled;
using edge_test::FromPlanes;
using edge_test::RandomImage;
using edge_test::RgbImage;
using edge_test::VerticalStep;

// What one run returned and wrote, kept together so that two routes can be compared buffer by
// buffer.
struct Result {
  int count;
  std::vector<int16_t> labels;
  std::vector<double> likeness;
};

// threads 0: the plane-by-plane reference.
Result Detect(const RgbImage& img, int edge, int et, int threads = 1) {
  // The cast comes first so that the product is formed in size_t rather than int.
  const size_t n = static_cast<size_t>(img.w) * img.h;
  // The prefills are part of the comparison: the tests below expect labels of -1 or -2, so a 0
  // shows a label nobody wrote, and a mode that leaves likeness alone must leave -1.0 throughout.
  Result r{0, std::vector<int16_t>(n, 0), std::vector<double>(n, -1.0)};
  if (threads == 0)
    r.count = ref::EdgeDetect(img.w, img.h, img.r.data(), img.g.data(), img.b.data(), edge, et,
                              r.labels.data(), r.likeness.data());
  else
    r.count = EdgeDetect(img.w, img.h, img.r.data(), img.g.data(), img.b.data(), edge, et,
                         r.labels.data(), r.likeness.data(), threads);
  return r;
}

void ExpectSame(const Result& fast, const Result& ref) {
  EXPECT_EQ(fast.count, ref.count);
  EXPECT_EQ(fast.labels, ref.labels);
  // Must stop here on a mismatch, since memcmp takes its length from fast and would read past a
  // shorter ref.
  ASSERT_EQ(fast.likeness.size(), ref.likeness.size());
  // Compares bit patterns, which is stricter than ==: 0.0 and -0.0 differ here, while identical
  // NaNs match.
  EXPECT_EQ(0, std::memcmp(fast.likeness.data(), ref.likeness.data(),
                           fast.likeness.size() * sizeof(double)));
}

// The pixels on either side of any pixel have equal parity and so equal values. Left-right and
// up-down differences therefore cancel to 0 despite the full contrast.
RgbImage Checkerboard(int w, int h) {
  edge_test::Plane p = Filled(w, h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.at(x, y) = (x + y) % 2 ? 255 : 0;
  return FromPlanes(p, p, p);
}

struct NamedImage {
  std::string name;
  RgbImage img;
};

std::vector<NamedImage> TestImages() {
  std::vector<NamedImage> images = {
      {"random 13x11", RandomImage(13, 11, 1)},
      {"random 64x40", RandomImage(64, 40, 4)},
      {"coarse 9x7", RandomImage(9, 7, 7, 20)}, // differences hit et 20 exactly
      {"coarse 17x5", RandomImage(17, 5, 10, 5)},
      {"uniform 5x4", FromPlanes(Filled(5, 4, 77), Filled(5, 4, 3), Filled(5, 4, 200))},
      {"step 8x5",
       FromPlanes(VerticalStep(8, 5, 3, 10, 250), Filled(8, 5, 0), VerticalStep(8, 5, 5, 90, 60))},
      {"checkerboard 6x5", Checkerboard(6, 5)},
  };
  // Heights that meet thresholds exactly: differences b against et b, Sobel 3b
  // against 4 * et (b 4, 12, 36 for et 3, 9, 27).
  for (int b : {3, 4, 9, 12, 36, 255}) {
    const auto d = edge_test::DiagonalStep(7, 6, 6, b);
    images.push_back({"diagonal " + std::to_string(b), FromPlanes(d, d, d)});
  }
  // On a 1-long axis the mirrored neighbours are the pixel itself, and on a 2-long axis every
  // pixel lies on a border.
  const int sizes[][2] = {{1, 1}, {1, 6}, {6, 1}, {2, 5}, {5, 2}, {3, 4}, {4, 3}, {2, 2}, {3, 3}};
  // RandomImage uses seed, seed + 1 and seed + 2 for its planes, so steps of 3 keep planes from
  // sharing a seed: the first image here takes 23, 24 and 25, the next starts at 26.
  unsigned seed = 20;
  for (auto& s : sizes)
    images.push_back({"random " + std::to_string(s[0]) + "x" + std::to_string(s[1]),
                      RandomImage(s[0], s[1], seed += 3)});
  return images;
}

TEST(EdgeDetect, MatchesPlaneByPlaneRoute) {
  for (const NamedImage& t : TestImages())
    for (int edge : {0, 1, 2, 3, 4, 5, 6, 7, -1})
      for (int et : {0, 1, 3, 9, 13, 20, 27, 255, 256, 512, -5}) {
        SCOPED_TRACE(testing::Message() << t.name << " edge " << edge << " et " << et);
        ExpectSame(Detect(t.img, edge, et), Detect(t.img, edge, et, 0));
      }
}

// Rows shared out between threads: an image of several parts of rows, the
// last one shorter.
TEST(EdgeDetect, AnyThreadsMatchThePlaneByPlaneRoute) {
  constexpr int kWidth = 301;
  constexpr int kRowsAPart = static_cast<int>(FirstTouchGrain(sizeof(int16_t)) / kWidth);
  // Step 40 makes neighbour differences either 0 or at least 40, so the et of 20 used below falls
  // between them.
  const RgbImage img = RandomImage(kWidth, 2 * kRowsAPart + 219, 9, 40);
  for (int edge : {0, 1, 3, 4, 5, 6})
    for (int threads : {2, 3, 8}) {
      SCOPED_TRACE(testing::Message() << "edge " << edge << " threads " << threads);
      ExpectSame(Detect(img, edge, 20, threads), Detect(img, edge, 20, 0));
    }
}

TEST(EdgeDetect, EtZeroOrBelowMarksEveryPixel) {
  // The flat image is the tight case: all its responses are 0, and 0 must still reach an et of 0.
  const RgbImage images[] = {RandomImage(7, 5, 3),
                             FromPlanes(Filled(4, 3, 9), Filled(4, 3, 9), Filled(4, 3, 9))};
  // Mode 4 is left out because it marks no edge whatever et is.
  for (const RgbImage& img : images)
    for (int edge : {0, 1, 2, 3, 5, 6})
      for (int et : {0, -5}) {
        const Result r = Detect(img, edge, et);
        EXPECT_EQ(r.count, img.w * img.h) << "edge " << edge << " et " << et;
        EXPECT_EQ(r.labels, std::vector<int16_t>(r.labels.size(), -1));
      }
}

TEST(EdgeDetect, NoEdgeOnUniformImageOrFromEt256) {
  struct Case {
    RgbImage img;
    int et;
  };
  // The first image differs between channels but is flat within each, so its responses stay below
  // et 1. For the others, a byte difference is at most 255 and a Sobel response at most 4 * 255 =
  // 1020, short of 4 * 256 = 1024.
  const Case cases[] = {
      {FromPlanes(Filled(5, 4, 0), Filled(5, 4, 128), Filled(5, 4, 255)), 1},
      {Checkerboard(7, 6), 256},
      {RandomImage(9, 8, 5), 256},
      {Checkerboard(7, 6), 512},
  };
  for (const Case& c : cases)
    for (int edge = 0; edge <= 6; ++edge) {
      const Result r = Detect(c.img, edge, c.et);
      EXPECT_EQ(r.count, 0) << "edge " << edge << " et " << c.et;
      EXPECT_EQ(r.labels, std::vector<int16_t>(r.labels.size(), -2));
    }
  // Relies on the uniform image staying first in cases. The expected 0.0 differs from the -1.0
  // prefill, so it also proves that mode 4 wrote every likeness.
  const Result uniform = Detect(cases[0].img, 4, 1);
  EXPECT_EQ(uniform.likeness, std::vector<double>(uniform.likeness.size(), 0.0));
}

// Mode 1 compares differences with et, mode 2 reads flags already set where a difference reaches
// et, so both must mark the same pixels.
TEST(EdgeDetect, ModesOneAndTwoAgree) {
  for (const NamedImage& t : TestImages())
    for (int et : {-5, 0, 1, 5, 20, 40, 255, 256}) {
      const Result one = Detect(t.img, 1, et, true);
      const Result two = Detect(t.img, 2, et, true);
      EXPECT_EQ(one.count, two.count) << t.name << " et " << et;
      EXPECT_EQ(one.labels, two.labels) << t.name << " et " << et;
    }
}

// A step of 100 in one channel: Sobel 400 in columns 2 and 3, an edge when
// 400 >= 4 * sqrt(2) * et, so for et 70 and not for et 71.
TEST(EdgeDetect, SobelChannelMagnitudeTreatsChannelsAlike) {
  const int w = 7, h = 4;
  const auto step = VerticalStep(w, h, 3, 50, 150);
  const auto flat = Filled(w, h, 50);
  const RgbImage one_channel[] = {FromPlanes(step, flat, flat), FromPlanes(flat, step, flat),
                                  FromPlanes(flat, flat, step)};
  for (int et : {20, 70, 71}) {
    const Result r = Detect(one_channel[0], 3, et);
    // 4 * sqrt(2) * 70 is about 396, which 400 reaches; for 71 it is about 402. Two columns on
    // each of the 4 rows, border rows included, give 8.
    EXPECT_EQ(r.count, et <= 70 ? 2 * h : 0) << "et " << et;
    for (const RgbImage& img : one_channel) {
      const Result other = Detect(img, 3, et);
      EXPECT_EQ(other.labels, r.labels) << "et " << et;
      EXPECT_EQ(other.count, r.count);
    }
  }
}

TEST(EdgeDetect, OtherModesLeaveLabelsAndLikenessAlone) {
  const RgbImage img = RandomImage(5, 4, 9);
  // The call passes et 0, which would mark every pixel in an edge-marking mode, so surviving
  // prefills show that nothing was classified.
  for (int edge : {7, -1, 100, INT_MIN}) {
    std::vector<int16_t> labels(20, 5);
    std::vector<double> likeness(20, 3.5);
    EXPECT_EQ(EdgeDetect(5, 4, img.r.data(), img.g.data(), img.b.data(), edge, 0, labels.data(),
                         likeness.data(), 1),
              0);
    EXPECT_EQ(labels, std::vector<int16_t>(20, 5));
    EXPECT_EQ(likeness, std::vector<double>(20, 3.5));
  }
}

} // namespace
