// The layout against one made the plain way, and the whole participating
// set's sum and mean read straight from the pixels against the same read from
// the layout's run.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "colour_image.h"
#include "common/labels.h"
#include "common/parallel.h"
#include "cut/layout_build.h"

namespace {

// The layout's colours, counts and run the plain way: the colours that
// have participating pixels, in the given order, and the participating
// pixels' colours in pixel order.
void ExpectLayout(const std::vector<uint32_t>& id, const std::vector<int16_t>& labels, int ncolours,
                  const std::vector<uint32_t>& order, int threads) {
  const int n = static_cast<int>(id.size());
  std::vector<uint32_t> count(ncolours, 0);
  for (int i = 0; i < n; ++i)
    if (labels[i] != kLabelEdge) ++count[id[i]];
  std::vector<uint32_t> taking; // participating colours in the given order
  for (int c = 0; c < ncolours; ++c)
    if (count[c] > 0) taking.push_back(static_cast<uint32_t>(c));
  if (!order.empty())
    std::sort(taking.begin(), taking.end(),
              [&](uint32_t a, uint32_t b) { return order[a] < order[b]; });
  std::vector<uint32_t> localOf(ncolours, 0xFFFFFFFFu), wantCount, wantRun;
  for (size_t k = 0; k < taking.size(); ++k) {
    localOf[taking[k]] = static_cast<uint32_t>(k);
    wantCount.push_back(count[taking[k]]);
  }
  for (int i = 0; i < n; ++i)
    if (labels[i] != kLabelEdge) wantRun.push_back(localOf[id[i]]);

  std::vector<ColourW> colours(ncolours);
  for (int c = 0; c < ncolours; ++c) colours[c] = {double(c), -double(c), 0.5 * c};
  CutLayout L;
  std::vector<uint32_t> scratch(n);
  MakeLayout(n, colours.data(), ncolours, order.empty() ? nullptr : order.data(), id.data(),
             labels.data(), nullptr, PriorityParams{1, 6, 2, 1, 1}, scratch.data(), threads, &L);
  EXPECT_EQ(L.localOf, localOf);
  EXPECT_EQ(L.count, wantCount);
  EXPECT_EQ(std::vector<uint32_t>(L.run.begin(), L.run.end()), wantRun);
  ASSERT_EQ(L.values.size(), taking.size());
  for (size_t k = 0; k < taking.size(); ++k) EXPECT_EQ(L.values[k].w1, double(taking[k]));
}

TEST(MakeLayout, ColoursCountsAndRunAsThePlainWay) {
  // Several ranges of pixels; edge pixels none, all, at the ends of every
  // range, a whole range of them, scattered; few colours (counters of each
  // thread's own) and nearly all distinct (shared counters on 8 threads), in
  // number order and in a given order.
  constexpr int kRange = static_cast<int>(FirstTouchGrain(sizeof(uint32_t)));
  const int n = 3 * kRange + 17;
  std::mt19937 rng(4);
  const struct {
    const char* what;
    bool (*edge)(int i, uint32_t random);
  } patterns[] = {
      {"no edges", [](int, uint32_t) { return false; }},
      {"all edges", [](int, uint32_t) { return true; }},
      {"range ends",
       [](int i, uint32_t) { return i % kRange == 0 || i % kRange == kRange - 1 || i == n - 1; }},
      {"a whole range", [](int i, uint32_t) { return i >= kRange && i < 2 * kRange; }},
      {"scattered", [](int, uint32_t r) { return r % 7 == 0; }},
  };
  for (int ncolours : {300, n}) {
    std::vector<uint32_t> id(n);
    for (int i = 0; i < n; ++i)
      id[i] = ncolours == n ? static_cast<uint32_t>((i * 40503u) % n) : rng() % ncolours;
    std::vector<uint32_t> order(ncolours);
    for (int c = 0; c < ncolours; ++c) order[c] = static_cast<uint32_t>(c);
    std::shuffle(order.begin(), order.end(), rng);
    for (const auto& p : patterns) {
      std::vector<int16_t> labels(n);
      for (int i = 0; i < n; ++i) labels[i] = p.edge(i, rng()) ? kLabelEdge : int16_t(i % 5);
      for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(std::string(p.what) + ", " + std::to_string(ncolours) + " colours, threads " +
                     std::to_string(threads));
        ExpectLayout(id, labels, ncolours, {}, threads);
        ExpectLayout(id, labels, ncolours, order, threads);
      }
    }
  }
}

TEST(WholeSet, PixelsAndRunGiveTheSameBits) {
  // A few hundred colours of mixed magnitudes, repeated at scattered pixels,
  // with edge pixels among them and in a stretch at the start.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-50, 400);
  std::vector<double> drawn(3 * 300);
  for (double& v : drawn) v = u(rng) * (rng() % 7 == 0 ? 1e-3 : 1.0);
  const int n = 40000;
  std::vector<double> W1, W2, W3;
  std::vector<int16_t> labels(n, kLabelKept);
  int edges = 0;
  for (int i = 0; i < n; ++i) {
    const int c = static_cast<int>(rng() % 300);
    W1.push_back(drawn[3 * c]), W2.push_back(drawn[3 * c + 1]), W3.push_back(drawn[3 * c + 2]);
    if (i < 50 || rng() % 9 == 0) labels[i] = kLabelEdge, ++edges;
  }
  const ColourImage im = ColoursOf(W1, W2, W3);
  const int ncolours = static_cast<int>(im.colours.size());
  for (int threads : {1, 3}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    CutLayout L;
    std::vector<uint32_t> scratch(n);
    MakeLayout(n, im.colours.data(), ncolours, nullptr, im.id.data(), labels.data(), nullptr,
               PriorityParams{1, 6, 2, 1, 1}, scratch.data(), threads, &L);
    WholeSet fromRun, fromPixels, fromLayout;
    WholeSetOfRun(L, n, edges, &fromRun);
    WholeSetOfPixels(n, im.colours.data(), im.id.data(), labels.data(), edges, &fromPixels);
    // Made with the layout: the same run, the same bits.
    CutLayout withSum;
    MakeLayout(n, im.colours.data(), ncolours, nullptr, im.id.data(), labels.data(), nullptr,
               PriorityParams{1, 6, 2, 1, 1}, scratch.data(), threads, &withSum, &fromLayout,
               edges);
    EXPECT_TRUE(std::equal(L.run.begin(), L.run.end(), withSum.run.begin(), withSum.run.end()));
    for (int k = 0; k < 3; ++k)
      for (const WholeSet* other : {&fromPixels, &fromLayout}) {
        EXPECT_EQ(std::bit_cast<uint64_t>(other->sum[k]), std::bit_cast<uint64_t>(fromRun.sum[k]));
        EXPECT_EQ(std::bit_cast<uint64_t>(other->mean[k]),
                  std::bit_cast<uint64_t>(fromRun.mean[k]));
      }
  }
}

} // namespace
