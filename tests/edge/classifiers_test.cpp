// The plane-by-plane classifiers the edge stage is checked against, on
// hand-made gradient planes: the thresholds, the extremes of byte input and
// the edge-likeness.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "edge/reference.h"

namespace {

// Six planes, R-horizontal, R-vertical, G-horizontal, G-vertical,
// B-horizontal, B-vertical, one value per pixel each.
using Planes = std::array<std::vector<int>, 6>;

int Classify(int mode, int et, const Planes& p, std::vector<int16_t>& labels) {
  const int n = static_cast<int>(p[0].size());
  labels.assign(n, 0);
  switch (mode) {
    case 0:
      return ref::DetectEdge0(n, et, p[0].data(), p[1].data(), p[2].data(), p[3].data(),
                              p[4].data(), p[5].data(), labels.data());
    case 1:
      return ref::DetectEdge1(n, et, p[0].data(), p[1].data(), p[2].data(), p[3].data(),
                              p[4].data(), p[5].data(), labels.data());
    case 2:
      return ref::DetectEdge2(n, p[0].data(), p[1].data(), p[2].data(), p[3].data(), p[4].data(),
                              p[5].data(), labels.data());
    case 3:
      return ref::DetectEdge3(n, et, p[0].data(), p[1].data(), p[2].data(), p[3].data(),
                              p[4].data(), p[5].data(), labels.data());
    case 5:
      return ref::DetectEdge5(n, et, p[0].data(), p[1].data(), p[2].data(), p[3].data(),
                              p[4].data(), p[5].data(), labels.data());
    case 6:
      return ref::DetectEdge6(n, et, p[0].data(), p[1].data(), p[2].data(), p[3].data(),
                              p[4].data(), p[5].data(), labels.data());
  }
  ADD_FAILURE() << "no classifier " << mode;
  return -1;
}

// Three pixels: every gradient exactly at the threshold (g = et for the
// differences, 4 * et for Sobel, 1 for flags, so the true magnitude equals
// T), every gradient one below, and only the G gradients at the threshold.
// Whether "exactly at T" is an edge depends on the rounding of each mode;
// the cases below differ from an all-double evaluation (or, for 3 and 5, from
// a single-precision threshold) in at least one row.
TEST(Classifiers, ValuesExactlyAtTheThreshold) {
  struct Case {
    int mode, et, g;
    bool at, only_g;
  };
  const Case cases[] = {
      {0, 3, 3, true, true},        {0, 255, 255, true, true},   {1, 20, 20, true, true},
      {2, 20, 1, true, true},       {3, 1, 4, false, false},     {3, 9, 36, true, true},
      {3, 255, 1020, false, false}, {5, 1, 4, true, false},      {5, 13, 52, false, false},
      {5, 27, 108, false, false},   {6, 1, 1, true, false},      {6, 3, 3, false, false},
      {6, 9, 9, true, false},       {6, 255, 255, false, false},
  };
  for (const Case& c : cases) {
    Planes p;
    for (int k = 0; k < 6; ++k) {
      const bool green = k == 2 || k == 3;
      p[k] = {c.g, c.g - 1, green ? c.g : 0};
    }
    std::vector<int16_t> labels;
    const int count = Classify(c.mode, c.et, p, labels);
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " et " << c.et);
    EXPECT_EQ(labels[0], c.at ? -1 : -2);
    EXPECT_EQ(labels[1], -2);
    EXPECT_EQ(labels[2], c.only_g ? -1 : -2);
    EXPECT_EQ(count, (labels[0] == -1) + (labels[1] == -1) + (labels[2] == -1));
  }
}

// The largest measures of byte input (differences 255, Sobel responses 1020)
// reach no threshold from et 256 on.
TEST(Classifiers, NoEdgeFromEt256) {
  for (int mode : {0, 1, 3, 5, 6}) {
    const int g = mode == 3 || mode == 5 ? 1020 : 255;
    Planes p;
    for (auto& plane : p) plane = {g, -g};
    for (int et : {256, 512}) {
      std::vector<int16_t> labels;
      EXPECT_EQ(Classify(mode, et, p, labels), 0) << "mode " << mode << " et " << et;
      EXPECT_EQ(labels, (std::vector<int16_t>{-2, -2}));
    }
  }
}

TEST(Classifiers, EdgeLikeness) {
  Planes p;
  for (auto& plane : p) plane = {0, 1020, -1020, 0};
  p[0][3] = 1020; // R-horizontal alone
  std::vector<int16_t> labels(4, 0);
  std::vector<double> w(4, -1.0);
  EXPECT_EQ(ref::DetectEdge4(4, p[0].data(), p[1].data(), p[2].data(), p[3].data(), p[4].data(),
                             p[5].data(), labels.data(), w.data()),
            0);
  EXPECT_EQ(labels, (std::vector<int16_t>(4, -2)));
  EXPECT_EQ(w[0], 0.0);
  EXPECT_EQ(w[1], 255.0); // the largest Sobel magnitude
  EXPECT_EQ(w[2], 255.0);
  EXPECT_EQ(w[3], 255.0 / 2.449489742783178);
}

} // namespace
