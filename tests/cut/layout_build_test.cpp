// The whole participating set's sum and mean read straight from the pixels
// against the same read from the layout's run.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "colour_image.h"
#include "common/labels.h"
#include "cut/layout_build.h"

namespace {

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
    std::vector<uint32_t> room(n);
    MakeLayout(n, im.colours.data(), ncolours, nullptr, im.id.data(), labels.data(), nullptr,
               PriorityParams{1, 6, 2, 1, 1}, room.data(), threads, &L);
    WholeSet fromRun, fromPixels;
    WholeSetOfRun(L, n, edges, &fromRun);
    WholeSetOfPixels(n, im.colours.data(), im.id.data(), labels.data(), edges, &fromPixels);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(std::bit_cast<uint64_t>(fromPixels.sum[k]),
                std::bit_cast<uint64_t>(fromRun.sum[k]));
      EXPECT_EQ(std::bit_cast<uint64_t>(fromPixels.mean[k]),
                std::bit_cast<uint64_t>(fromRun.mean[k]));
    }
  }
}

} // namespace
