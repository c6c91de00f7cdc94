// The split loop and the palette from boxes on images small enough to work
// out by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "colour_image.h"
#include "cut/box_palette.h"
#include "cut/split.h"
#include "support/console_capture.h"

namespace {

struct Result {
  int rc = -1, nonEdge = -1;
  std::vector<int16_t> labels;
  std::vector<BoxRecord> list;
  std::vector<Triple> sums;
  CapturedConsole console;
};

struct Image {
  std::vector<double> W1, W2, W3;
  std::vector<int16_t> labels;
  int edgeCount;
};

Result Split(const Image& im, int irosuu, int omh, int bun,
             const std::function<void()>& labelsRead = {}) {
  Result r;
  r.labels = im.labels;
  r.list.assign(irosuu, BoxRecord{-9, -9, -9});
  int n = static_cast<int>(im.W1.size());
  const RunContext ctx{r.console.console()};
  const ColourImage c = ColoursOf(im.W1, im.W2, im.W3);
  std::vector<Triple> sums(irosuu);
  r.rc = SplitLoop(n, c.colours.data(), static_cast<int>(c.colours.size()), nullptr, c.id.data(),
                   r.labels.data(), im.edgeCount, nullptr, irosuu, omh, bun, 2.0, 1.0, 1.0, 6,
                   r.list.data(), sums.data(), &r.nonEdge, Scratch(n), ctx, labelsRead);
  r.sums = sums;
  return r;
}

// Six pixels that differ only in W2 (12, -3, 11, 1, 2, 10 around a mean of
// 5.5) and one edge pixel. The axis is the second working axis, so the
// projections are exactly 6.5, -8.5, 5.5, -4.5, -3.5, 4.5.
Image Line() {
  return {{5, 5, 100, 5, 5, 5, 5},
          {12, -3, 100, 11, 1, 2, 10},
          {1, 1, 100, 1, 1, 1, 1},
          {-2, -2, -1, -2, -2, -2, -2},
          1};
}

struct Rec {
  int count, label;
  double priority;
};

void ExpectList(const Result& r, const std::vector<Rec>& want) {
  ASSERT_EQ(r.list.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(r.list[i].count, want[i].count) << "record " << i;
    EXPECT_EQ(r.list[i].INDEXNO, want[i].label) << "record " << i;
    EXPECT_EQ(r.list[i].priority, want[i].priority) << "record " << i;
  }
}

TEST(FirstCut, EveryMethodOnTheLine) {
  // Every method cuts between -3.5 and 4.5; the upper side takes label 0.
  const struct {
    int omh;
    const char* out;
  } cases[] = {{0, "THRESH OHTSU=-2\n"},
               {1, "MIN=-8,MED=4,MAX=7\n"},
               {2, ""},
               {3, "THRESH OHTSU2=-3\n"},
               {4, "THRESH OHTSU2=-3\n"}};
  for (const auto& c : cases) {
    Result r = Split(Line(), 2, c.omh, 1);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.console.out, c.out) << "omh " << c.omh;
    EXPECT_EQ(r.console.err, "");
    EXPECT_EQ(r.labels, (std::vector<int16_t>{0, 1, -1, 0, 1, 1, 0}));
    EXPECT_EQ(r.nonEdge, 6);
    // Priorities: sums of squared distances, {1, 0, 1} and {9, 1, 4}.
    ExpectList(r, {{3, 0, 2}, {3, 1, 14}});
  }
}

TEST(SplitLoop, ListOrderTiesSinglePixelAndEmptyBoxes) {
  // Each row adds one cut to the one before: the cut box's kept part, then
  // the new box, then the others in their previous order.
  const struct {
    int irosuu;
    std::vector<Rec> list;
    const char* why;
  } steps[] = {
      {3, {{1, 1, 0}, {2, 2, 0.5}, {3, 0, 2}}, "box 1 has the larger priority"},
      {4, {{1, 0, 0}, {2, 3, 0.5}, {1, 1, 0}, {2, 2, 0.5}}, "then box 0"},
      {5,
       {{1, 3, 0}, {1, 4, 0}, {1, 0, 0}, {1, 1, 0}, {2, 2, 0.5}},
       "equal priorities: the earlier record, box 3"},
      {6, {{1, 2, 0}, {1, 5, 0}, {1, 3, 0}, {1, 4, 0}, {1, 0, 0}, {1, 1, 0}}, "box 2"},
      {7,
       {{0, 2, 0}, {1, 6, 0}, {1, 5, 0}, {1, 3, 0}, {1, 4, 0}, {1, 0, 0}, {1, 1, 0}},
       "all zero: record 0; its one pixel moves on"},
      {8,
       {{0, 2, 0}, {0, 7, 0}, {1, 6, 0}, {1, 5, 0}, {1, 3, 0}, {1, 4, 0}, {1, 0, 0}, {1, 1, 0}},
       "an empty box is cut into two empty ones"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.why);
    Result r = Split(Line(), s.irosuu, 2, 1);
    ASSERT_EQ(r.rc, 0);
    ExpectList(r, s.list);
    std::string err = s.irosuu >= 5 ? "INDEXNO3 1\nINDEXNO4 1\n" : "";
    if (s.irosuu >= 6) err += "INDEXNO2 1\nINDEXNO5 1\n";
    EXPECT_EQ(r.console.err, err);
  }
  Result r = Split(Line(), 8, 2, 1);
  EXPECT_EQ(r.labels, (std::vector<int16_t>{4, 1, -1, 3, 6, 5, 0}));
}

TEST(SplitLoop, SelectionRules) {
  const struct {
    int bun;
    std::vector<int16_t> labels;
  } cases[] = {
      {0, {0, 1, -1, 0, 2, 2, 0}}, // count x largest squared distance: 3 x 9 beats 3 x 1
      {3, {0, 1, -1, 0, 2, 2, 0}}, // variance 14/3 beats 2/3
      {6, {2, 1, -1, 2, 1, 1, 0}}, // always record 0
      {-1, {2, 1, -1, 2, 1, 1, 0}},
  };
  for (const auto& c : cases) {
    Result r = Split(Line(), 3, 2, c.bun);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.labels, c.labels) << "bun " << c.bun;
  }
  Result r = Split(Line(), 3, 2, 6);
  ExpectList(r, {{1, 0, 0}, {2, 2, 0}, {3, 1, 0}});
}

TEST(SplitLoop, OneColourMovesWholeToTheUpperSide) {
  // Zero covariance, axis W1, every projection 0, threshold 0 for every method.
  Image im{{3, 3, 3, 3}, {4, 4, 4, 4}, {5, 5, 5, 5}, {0, 0, 0, 0}, 0};
  const char* out[] = {"THRESH OHTSU=0\n", "MIN=0,MED=0,MAX=0\n", "", "THRESH OHTSU2=0\n",
                       "THRESH OHTSU2=0\n"};
  for (int omh = 0; omh <= 4; ++omh) {
    Result r = Split(im, 3, omh, 1);
    ASSERT_EQ(r.rc, 0);
    std::string want = out[omh];
    if (omh == 1) want += "MIN=0,MED=0,MAX=0\n"; // the second cut, on box 0 again
    EXPECT_EQ(r.console.out, want) << omh;
    EXPECT_EQ(r.labels, (std::vector<int16_t>{2, 2, 2, 2}));
    ExpectList(r, {{0, 0, 0}, {4, 2, 0}, {0, 1, 0}});
  }
}

TEST(SplitLoop, EveryPixelSetAside) {
  Image im{{1, 2}, {3, 4}, {5, 6}, {-1, -1}, 2};
  const char* out[] = {"THRESH OHTSU=0\n", "MIN=0,MED=0,MAX=0\n", "", "THRESH OHTSU2=0\n",
                       "THRESH OHTSU2=0\n"};
  for (int omh = 0; omh <= 4; ++omh) {
    Result r = Split(im, 2, omh, 1);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.console.out, out[omh]);
    EXPECT_EQ(r.labels, (std::vector<int16_t>{-1, -1}));
    EXPECT_EQ(r.nonEdge, 0);
    ExpectList(r, {{0, 0, 0}, {0, 1, 0}});
  }
}

TEST(SplitLoop, TracesDuringTheCutThatMakesBox41) {
  // From eight boxes on, record 0 is the empty box 2 and is cut every time,
  // so the covariance printed is 0/0.
  volatile double zero = 0;
  char nan[32];
  std::snprintf(nan, sizeof nan, "%f ", zero / zero);
  std::string row = std::string(nan) + nan + nan + "\n";
  std::string early = "INDEXNO3 1\nINDEXNO4 1\nINDEXNO2 1\nINDEXNO5 1\n";
  Result before = Split(Line(), 41, 2, 1);
  EXPECT_EQ(before.console.err, early);
  Result at = Split(Line(), 42, 2, 1);
  EXPECT_EQ(at.console.err, early + "NUM= 0\nPT[MEN][0].INDEXNO=2\n" + row + row + row);
  Result after = Split(Line(), 60, 2, 1);
  EXPECT_EQ(after.console.err, at.console.err);
}

TEST(SplitLoop, CovarianceTraceOfARealBox) {
  // 64 pixels 0..63 along W2, cut at the mean, largest sum of squared
  // distances first: runs of 32, 16, 8 and 4 are halved before any pair, so
  // the cut at K = 41 takes a pair {j, j + 1}, whose variance is 0.25.
  Image im;
  for (int i = 0; i < 64; ++i) {
    im.W1.push_back(0);
    im.W2.push_back(i);
    im.W3.push_back(0);
    im.labels.push_back(-2);
  }
  im.edgeCount = 0;
  Result r = Split(im, 42, 2, 1);
  ASSERT_EQ(r.rc, 0);
  size_t at = r.console.err.find("NUM=");
  ASSERT_NE(at, std::string::npos);
  std::string tail = r.console.err.substr(at);
  size_t rows = tail.find('\n', tail.find("PT[MEN]")) + 1;
  EXPECT_EQ(tail.substr(rows),
            "0.000000 0.000000 0.000000 \n"
            "0.000000 0.250000 0.000000 \n"
            "0.000000 0.000000 0.000000 \n");
}

struct ProgressLog {
  std::vector<std::pair<int64_t, int64_t>> calls; // (done, total) of the cut stage
  int64_t stopAt = -1;                            // done count at which to ask for a stop
  std::vector<int64_t> prepared;                  // done of the reports before the cut
  static bool Record(void* user, ProgressStage stage, int64_t done, int64_t total) {
    auto* log = static_cast<ProgressLog*>(user);
    if (stage == ProgressStage::prepare) {
      EXPECT_TRUE(log->calls.empty());
      EXPECT_EQ(total, kPrepareSteps);
      log->prepared.push_back(done);
      return true;
    }
    EXPECT_EQ(stage, ProgressStage::cut);
    log->calls.push_back({done, total});
    return done != log->stopAt;
  }
};

TEST(SplitLoop, ReportsEveryCutAndStopsWhenAsked) {
  Image im = Line();
  std::vector<BoxRecord> list(6);
  int nonEdge = 0;
  for (int64_t stopAt : {-1, 4}) {
    SCOPED_TRACE(stopAt);
    ProgressLog log;
    log.stopAt = stopAt;
    RunContext ctx;
    ctx.progress = ProgressLog::Record;
    ctx.progress_user = &log;
    std::vector<int16_t> labels = im.labels;
    const ColourImage c = ColoursOf(im.W1, im.W2, im.W3);
    std::vector<Triple> sums(6);
    auto run = [&] {
      return SplitLoop(7, c.colours.data(), static_cast<int>(c.colours.size()), nullptr,
                       c.id.data(), labels.data(), im.edgeCount, nullptr, 6, 2, 1, 2.0, 1.0, 1.0, 6,
                       list.data(), sums.data(), &nonEdge, Scratch(7), ctx);
    };
    std::vector<std::pair<int64_t, int64_t>> want = {{2, 6}, {3, 6}, {4, 6}};
    if (stopAt < 0) {
      EXPECT_EQ(run(), 0);
      want.insert(want.end(), {{5, 6}, {6, 6}});
    } else {
      EXPECT_THROW(run(), RunCancelled);
    }
    EXPECT_EQ(log.calls, want);
    EXPECT_EQ(log.prepared, (std::vector<int64_t>{2, 3}));
  }
}

TEST(SplitLoop, EigenSolverFailureReturnsOneSilently) {
  // At this scale rounding noise in the rotated matrix never falls below
  // the tolerance, so the first cut cannot find its axis.
  Image im{{0, 2e100, 5e99, 1e100},
           {1e100, 0, 2e100, 7e99},
           {3e99, 1.5e100, 0, 2e100},
           {-2, -2, -2, -2},
           0};
  Result r = Split(im, 4, 3, 1);
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.console.out, "");
  EXPECT_EQ(r.console.err, "");
}

TEST(SplitLoop, LabelsNotWantedAreLeftAsTheyWere) {
  // With labelsRead set, the cut is the same and the labels keep their marks.
  for (int omh : {0, 4})
    for (int irosuu : {2, 4}) {
      const Image im = Line();
      const Result written = Split(im, irosuu, omh, 1);
      int calls = 0;
      const Result left = Split(im, irosuu, omh, 1, [&] { ++calls; });
      EXPECT_EQ(calls, 1);
      EXPECT_EQ(left.rc, 0);
      EXPECT_EQ(left.labels, im.labels);
      EXPECT_NE(written.labels, im.labels);
      EXPECT_EQ(left.nonEdge, written.nonEdge);
      EXPECT_EQ(left.console.out, written.console.out);
      EXPECT_EQ(left.console.err, written.console.err);
      for (int k = 0; k < irosuu; ++k) {
        EXPECT_EQ(left.list[k].count, written.list[k].count);
        EXPECT_EQ(left.list[k].INDEXNO, written.list[k].INDEXNO);
        EXPECT_EQ(left.list[k].priority, written.list[k].priority);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(left.sums[k][c], written.sums[k][c]);
      }
    }
}

TEST(PaletteFromBoxes, MeansWhiteForEmptyAndBothCounts) {
  // Boxes 0 and 2 of two pixels each, box 1 empty.
  const Triple sums[] = {{3, 0, 13}, {0, 0, 0}, {12, 4, 17}};
  const BoxRecord list[] = {{2, 2, 0}, {0, 1, 0}, {2, 0, 0}};
  double p1[3], p2[3], p3[3];
  CapturedConsole c;
  PaletteFromBoxes(3, list, sums, 4, p1, p2, p3, RunContext{c.console()});
  EXPECT_EQ(c.out, "edge denai gasosuu = 4\npalette sou gasosuu=4\n");
  EXPECT_EQ(p1[0], 1.5);
  EXPECT_EQ(p2[0], 0);
  EXPECT_EQ(p3[0], 6.5);
  EXPECT_EQ(p1[1], 255);
  EXPECT_EQ(p2[1], 255);
  EXPECT_EQ(p3[1], 255);
  EXPECT_EQ(p1[2], 6);
  EXPECT_EQ(p2[2], 2);
  EXPECT_EQ(p3[2], 8.5);
}

} // namespace
