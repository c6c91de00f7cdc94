// The quantizer gives the image's planes back as soon as no later stage reads
// them, and what it makes does not depend on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/control_data.h"
#include "core/quantize.h"
#include "support/console_capture.h"

namespace {

struct Planes {
  int32_t w = 0, h = 0;
  std::vector<uint8_t> R, G, B;
};

// Ramps with noise and flat patches: edge pixels, repeated colours and more
// distinct colours than boxes.
Planes Scene(int32_t w, int32_t h) {
  Planes p{w, h, {}, {}, {}};
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> noise(-9, 9);
  auto clamp = [](int v) { return uint8_t(std::clamp(v, 0, 255)); };
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const bool patch = (x / 7 + y / 5) % 4 == 0;
      p.R.push_back(patch ? 210 : clamp(x * 255 / w + noise(gen)));
      p.G.push_back(patch ? 40 : clamp(y * 255 / h + noise(gen)));
      p.B.push_back(patch ? 90 : clamp((x + y) * 128 / (w + h) + 60 + noise(gen)));
    }
  return p;
}

struct Result {
  std::vector<int32_t> index;
  std::vector<uint8_t> palR, palG, palB;
  std::string out;
  int releases = 0;
};

// A release that scrambles the planes: a stage that read them after it
// would change the result.
Result Quantize(const control_data& cd, Planes img, int threads, bool release) {
  CapturedConsole console;
  RunContext ctx;
  ctx.console = console.console();
  ctx.threads = threads;
  Result r;
  r.index.resize(img.R.size());
  r.palR.resize(size_t(cd.irosuu));
  r.palG.resize(size_t(cd.irosuu));
  r.palB.resize(size_t(cd.irosuu));
  char kmStart[32] = "", kmEnd[32] = "";
  ImagePlanes planes{img.w, img.h, img.R.data(), img.G.data(), img.B.data()};
  if (release)
    planes.release = [&] {
      ++r.releases;
      for (std::vector<uint8_t>* p : {&img.R, &img.G, &img.B}) std::fill(p->begin(), p->end(), 77);
    };
  RunMedianCut(cd, planes,
               {r.index.data(), r.palR.data(), r.palG.data(), r.palB.data(), kmStart, kmEnd}, 0,
               ctx);
  r.out = console.out;
  return r;
}

TEST(PlanesRelease, SameResultAndOnlyWhenNothingReadsThemAgain) {
  const Planes img = Scene(61, 43);
  for (int edon : {0, 1, 2})
    for (int kmon : {0, 1})
      for (int edge : {0, 6})
        for (int threads : {1, 3}) {
          control_data cd;
          set_defaults(&cd);
          cd.irosuu = 12;
          cd.edon = edon;
          cd.kmon = kmon;
          cd.edge = edge;
          settle_options(&cd);
          SCOPED_TRACE(testing::Message() << "edon " << edon << " kmon " << kmon << " edge " << edge
                                          << " threads " << threads);
          const Result kept = Quantize(cd, img, threads, false);
          const Result given = Quantize(cd, img, threads, true);
          EXPECT_EQ(given.releases, edon == 1 ? 0 : 1);
          EXPECT_EQ(given.index, kept.index);
          EXPECT_EQ(given.palR, kept.palR);
          EXPECT_EQ(given.palG, kept.palG);
          EXPECT_EQ(given.palB, kept.palB);
          EXPECT_EQ(given.out, kept.out);
        }
}

} // namespace
