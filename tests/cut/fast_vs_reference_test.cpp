// The split loop over per-box pixel runs against the plain label-map scans:
// labels, box lists, priorities and every console line must agree exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "colour_image.h"
#include "cut/priority.h"
#include "cut/repeated_sum.h"
#include "cut/split.h"
#include "reference.h"
#include "support/console_capture.h"

namespace {

struct Image {
  std::vector<double> W1, W2, W3, likeness;
  ColourImage colours; // of W1, W2, W3: refresh with Recolour after changing them
  std::vector<int16_t> labels;
  int edgeCount = 0;
  int n() const { return static_cast<int>(W1.size()); }
};

enum class Kind { kUniform, kClusters, kFewColours, kOneColour, kRepeats, kBalancedGrid };

// kFewColours draws small integers so that sums are exact and many boxes
// tie; kClusters gives lumpy, photo-like spreads; kRepeats draws from a few
// dozen colours, each repeated at scattered pixels, as a photograph's
// colours are; kBalancedGrid repeats every colour of a 3x3x3 grid equally
// often, so that the covariances are diagonal, the axes are working axes
// and many colours share one projection.
Image MakeImage(Kind kind, int n, double edgeShare, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  Image im;
  im.W1.resize(n), im.W2.resize(n), im.W3.resize(n), im.likeness.resize(n);
  im.labels.assign(n, -2);
  double cx[4][3], drawn[40][3];
  for (auto& c : cx)
    for (double& v : c) v = 255 * u(rng);
  for (auto& c : drawn)
    for (double& v : c) v = 200 * u(rng) + 10;
  for (int i = 0; i < n; ++i) {
    const int grid = static_cast<int>((i * 11u) % 27u);
    double* w[3] = {&im.W1[i], &im.W2[i], &im.W3[i]};
    for (int k = 0; k < 3; ++k) {
      switch (kind) {
        case Kind::kUniform: *w[k] = 300 * u(rng) - 20; break;
        case Kind::kClusters: *w[k] = cx[rng() % 4][k] + 12 * (u(rng) - 0.5); break;
        case Kind::kFewColours: *w[k] = static_cast<double>(rng() % 3) * 40; break;
        case Kind::kOneColour: *w[k] = 17 + 3 * k; break;
        case Kind::kRepeats: *w[k] = drawn[(i * 7 + i / 5) % 40][k]; break;
        case Kind::kBalancedGrid:
          *w[k] = (k == 0 ? 40 : 3) * ((grid / (k == 0 ? 1 : k * 3)) % 3);
          break;
      }
    }
    double l = u(rng);
    im.likeness[i] = l < 0.2 ? 0 : l > 0.9 ? 255 : 255 * u(rng);
    if (u(rng) < edgeShare) im.labels[i] = -1, ++im.edgeCount;
  }
  im.colours = ColoursOf(im.W1, im.W2, im.W3);
  return im;
}

void Recolour(Image& im) { im.colours = ColoursOf(im.W1, im.W2, im.W3); }

struct Settings {
  int irosuu, omh, bun, edge;
  double pw, pw2, bai;
};

struct Outcome {
  int rc = 0, nonEdge = -7;
  std::vector<int16_t> labels;
  std::vector<BoxRecord> list;
  std::vector<Triple> sums;
  CapturedConsole console;
};

// The fast split on `threads` threads; `shuffled` gives the cut its own order
// of the colours (which must change nothing).
Outcome RunFast(const Image& im, const Settings& s, int threads = 1, bool shuffled = false) {
  Outcome o;
  o.labels = im.labels;
  o.list.assign(s.irosuu, BoxRecord{-9, -9, -9.0});
  o.sums.assign(s.irosuu, Triple{-9, -9, -9});
  RunContext ctx{o.console.console()};
  ctx.threads = threads;
  const ColourImage& c = im.colours;
  std::vector<double> likeness = im.likeness; // becomes the weights
  std::vector<uint32_t> order(c.colours.size());
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(order.size())));
  o.rc = SplitLoop(im.n(), c.colours.data(), static_cast<int>(c.colours.size()),
                   shuffled ? order.data() : nullptr, c.id.data(), o.labels.data(), im.edgeCount,
                   likeness.data(), s.irosuu, s.omh, s.bun, s.pw, s.pw2, s.bai, s.edge,
                   o.list.data(), o.sums.data(), &o.nonEdge, Scratch(im.n()), ctx);
  return o;
}

// The reference split, and the sums of its boxes added pixel by pixel in
// index order.
Outcome RunReference(const Image& im, const Settings& s) {
  Outcome o;
  o.labels = im.labels;
  o.list.assign(s.irosuu, BoxRecord{-9, -9, -9.0});
  const RunContext ctx{o.console.console()};
  o.rc = ref::SplitLoop(im.n(), im.W1.data(), im.W2.data(), im.W3.data(), o.labels.data(),
                        im.edgeCount, im.likeness.data(), s.irosuu, s.omh, s.bun, s.pw, s.pw2,
                        s.bai, s.edge, o.list.data(), &o.nonEdge, ctx);
  o.sums.assign(s.irosuu, Triple{0, 0, 0});
  for (int i = 0; i < im.n(); ++i) {
    const int l = o.labels[i];
    if (l < 0 || l >= s.irosuu) continue;
    o.sums[l][0] += im.W1[i], o.sums[l][1] += im.W2[i], o.sums[l][2] += im.W3[i];
  }
  return o;
}

void ExpectSameOutcome(const Outcome& fast, const Outcome& slow, int irosuu) {
  ASSERT_EQ(fast.rc, slow.rc);
  EXPECT_EQ(fast.console.out, slow.console.out);
  EXPECT_EQ(fast.console.err, slow.console.err);
  if (fast.rc != 0) return;
  EXPECT_EQ(fast.nonEdge, slow.nonEdge);
  EXPECT_EQ(fast.labels, slow.labels);
  for (int r = 0; r < irosuu; ++r) {
    EXPECT_EQ(fast.list[r].count, slow.list[r].count) << "record " << r;
    EXPECT_EQ(fast.list[r].INDEXNO, slow.list[r].INDEXNO) << "record " << r;
    EXPECT_EQ(0, std::memcmp(&fast.list[r].priority, &slow.list[r].priority, sizeof(double)))
        << "record " << r << ": " << fast.list[r].priority << " vs " << slow.list[r].priority;
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(0, std::memcmp(&fast.sums[r][k], &slow.sums[r][k], sizeof(double)))
          << "sum of box " << r << ": " << fast.sums[r][k] << " vs " << slow.sums[r][k];
  }
}

std::string Describe(const Settings& s) {
  return " irosuu=" + std::to_string(s.irosuu) + " omh=" + std::to_string(s.omh) +
         " bun=" + std::to_string(s.bun) + " edge=" + std::to_string(s.edge) +
         " pw=" + std::to_string(s.pw);
}

// The fast split, on one thread and on three with the colours in another
// order, and on one thread without the AVX2 passes and the AVX-512 repeated
// sums, against the reference.
void ExpectSame(const Image& im, const Settings& s, const std::string& what) {
  SCOPED_TRACE(what + Describe(s));
  const Outcome slow = RunReference(im, s);
  for (int threads : {1, 3}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    ExpectSameOutcome(RunFast(im, s, threads, threads > 1), slow, s.irosuu);
  }
  SCOPED_TRACE("plain passes");
  const bool before = AllowWidePasses(false), beforeRepeats = AllowWideRepeatedSums(false);
  ExpectSameOutcome(RunFast(im, s, 1, false), slow, s.irosuu);
  AllowWidePasses(before);
  AllowWideRepeatedSums(beforeRepeats);
}

TEST(SplitFastVsReference, EveryMethodAndRuleOnVariedImages) {
  struct Case {
    Kind kind;
    int n;
    double edgeShare;
    const char* name;
  };
  const Case cases[] = {
      {Kind::kUniform, 500, 0.0, "uniform"},
      {Kind::kClusters, 700, 0.15, "clusters with edges"},
      {Kind::kFewColours, 400, 0.1, "few colours"},
      {Kind::kOneColour, 60, 0.0, "one colour"},
      {Kind::kRepeats, 900, 0.1, "repeated colours"},
      {Kind::kBalancedGrid, 27 * 30, 0.0, "balanced grid"},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    Image im = MakeImage(c.kind, c.n, c.edgeShare, seed++);
    for (int omh = 0; omh <= 4; ++omh)
      for (int bun = 0; bun <= 6; ++bun)
        ExpectSame(im, {bun == 1 ? 45 : 9, omh, bun, 6, 2.0, 1.0, 1.0}, c.name);
  }
}

TEST(SplitFastVsReference, EdgeLikenessWeightsAndPowers) {
  Image im = MakeImage(Kind::kClusters, 600, 0.0, 77);
  const double pws[] = {2.0, 1.0, 0.5, 0.0};
  for (double pw : pws)
    for (int omh : {1, 4}) {
      ExpectSame(im, {12, omh, 1, 4, pw, 1.0, 1.0}, "edge 4");
      ExpectSame(im, {12, omh, 1, 4, pw, 2.5, 3.0}, "edge 4 strong");
      ExpectSame(im, {12, omh, 1, 4, pw, 1.0, 0.0}, "edge 4 bai 0");
    }
}

TEST(SplitFastVsReference, DegenerateImages) {
  // One pixel, a pair, and images in which every pixel is set aside.
  Image one = MakeImage(Kind::kUniform, 1, 0.0, 5);
  Image two = MakeImage(Kind::kUniform, 2, 0.0, 6);
  Image allEdges = MakeImage(Kind::kClusters, 30, 1.0, 7);
  for (int omh = 0; omh <= 4; ++omh)
    for (int bun = 0; bun <= 6; ++bun) {
      ExpectSame(one, {5, omh, bun, 6, 2.0, 1.0, 1.0}, "one pixel");
      ExpectSame(two, {7, omh, bun, 6, 2.0, 1.0, 1.0}, "two pixels");
      ExpectSame(allEdges, {4, omh, bun, 6, 2.0, 1.0, 1.0}, "all edges");
    }
}

TEST(SplitFastVsReference, ManyBoxesOnTiesAndEmptyBoxes) {
  // More boxes than colours leaves empty boxes to be selected and cut.
  Image few = MakeImage(Kind::kFewColours, 300, 0.05, 11);
  for (int omh = 0; omh <= 4; ++omh)
    for (int bun : {0, 1, 3, 5, 7})
      ExpectSame(few, {60, omh, bun, 6, 2.0, 1.0, 1.0}, "more boxes than colours");
}

TEST(SplitFastVsReference, BoxesLargeEnoughForBucketSorting) {
  for (Kind kind : {Kind::kClusters, Kind::kFewColours, Kind::kRepeats, Kind::kBalancedGrid}) {
    Image im = MakeImage(kind, kind == Kind::kBalancedGrid ? 27 * 250 : 6000,
                         kind == Kind::kBalancedGrid ? 0 : 0.05, 41);
    for (int omh : {0, 1, 3, 4}) ExpectSame(im, {6, omh, 1, 6, 2.0, 1.0, 1.0}, "large boxes");
  }
}

TEST(SplitFastVsReference, LargeScaleValues) {
  // Scales far beyond bytes: squares overflow to infinity and the statistics
  // of some boxes become NaN. The plain thresholds loop over every integer of
  // the spread, so only the mean cut is compared at these scales.
  for (double scale : {1e6, 1e160, 1e300}) {
    Image im = MakeImage(Kind::kClusters, 200, 0.1, 21);
    for (int i = 0; i < im.n(); ++i) im.W1[i] *= scale, im.W3[i] *= -scale;
    Recolour(im);
    for (int bun = 0; bun <= 5; ++bun)
      ExpectSame(im, {8, 2, bun, 6, 2.0, 1.0, 1.0}, "scale " + std::to_string(scale));
  }
  // Scaled alike on every axis the eigen solver gives up, in the first cut,
  // in a priority or in a later cut: both stop at the same point.
  for (double scale : {1e40, 1e70, 1e100}) {
    Image im = MakeImage(Kind::kUniform, 150, 0.0, 23);
    for (int i = 0; i < im.n(); ++i) im.W1[i] *= scale, im.W2[i] *= scale, im.W3[i] *= scale;
    Recolour(im);
    for (int bun : {1, 2, 5})
      ExpectSame(im, {20, 2, bun, 6, 2.0, 1.0, 1.0}, "isotropic " + std::to_string(scale));
  }
}

TEST(SplitThreads, BoxesLargeEnoughToShareTheirPassesGiveTheSameResults) {
  // From half a megapixel on, one cut's passes are shared among threads as
  // well; the one-thread result, checked against the reference above, is
  // the yardstick.
  for (Kind kind : {Kind::kRepeats, Kind::kClusters}) {
    const Image im = MakeImage(kind, 1200000, 0.02, 5);
    for (Settings s : {Settings{24, 4, 1, 6, 2.0, 1.0, 1.0}, Settings{24, 3, 2, 4, 2.0, 1.5, 0.5},
                       Settings{16, 1, 0, 6, 1.0, 1.0, 1.0}}) {
      SCOPED_TRACE(Describe(s));
      const Outcome one = RunFast(im, s, 1);
      for (int threads : {2, 3, 8}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        ExpectSameOutcome(RunFast(im, s, threads), one, s.irosuu);
      }
    }
  }
}

TEST(SplitLoopHugeScales, EveryMethodEndsWithConsistentBoxes) {
  for (double scale : {1e12, 1e300}) {
    Image im = MakeImage(Kind::kUniform, 300, 0.1, 31);
    for (int i = 0; i < im.n(); ++i) im.W2[i] *= scale;
    Recolour(im);
    for (int omh = 0; omh <= 4; ++omh) {
      SCOPED_TRACE("omh " + std::to_string(omh) + " scale " + std::to_string(scale));
      Settings s{10, omh, 1, 6, 2.0, 1.0, 1.0};
      Outcome o = RunFast(im, s);
      ASSERT_EQ(o.rc, 0);
      std::vector<int> perLabel(s.irosuu, 0);
      for (int16_t l : o.labels)
        if (l != -1) {
          ASSERT_TRUE(l >= 0 && l < s.irosuu);
          ++perLabel[l];
        }
      std::vector<int> seen(s.irosuu, 0);
      for (const BoxRecord& r : o.list) {
        ASSERT_TRUE(r.INDEXNO >= 0 && r.INDEXNO < s.irosuu);
        ++seen[r.INDEXNO];
        EXPECT_EQ(r.count, perLabel[r.INDEXNO]);
      }
      EXPECT_EQ(seen, std::vector<int>(s.irosuu, 1));
      EXPECT_EQ(o.nonEdge, im.n() - im.edgeCount);
    }
  }
}

} // namespace
