// The mapping of an image with alpha to a given palette: a palette in
// another order, with the ranks of the first, maps every pixel to the same
// entry, ties between equal entries included.
#include "core/given_rgba.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/control_data.h"
#include "support/console_capture.h"

namespace {

struct Rgba {
  std::vector<uint8_t> R, G, B, A;
};

// Ramps under an alpha that runs through 0, translucent values and 255.
Rgba Scene(int w, int h) {
  Rgba img;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      img.R.push_back(uint8_t(x * 255 / (w - 1)));
      img.G.push_back(uint8_t(y * 255 / (h - 1)));
      img.B.push_back(uint8_t((x * 7 + y * 3) % 256));
      const int a = (x + 2 * y) % 11;
      img.A.push_back(a == 0 ? 0 : a >= 7 ? 255 : uint8_t(a * 36));
    }
  return img;
}

std::vector<int32_t> Map(const control_data& cd, Rgba img, const GivenColours& pal,
                         const std::vector<int32_t>& rank) {
  CapturedConsole console;
  RunContext ctx;
  ctx.console = console.console();
  std::vector<int32_t> index(img.R.size());
  UsedPalette used;
  MapToGivenPaletteRGBA(cd, {24, 17, img.R.data(), img.G.data(), img.B.data(), img.A.data()}, pal,
                        {}, rank, index.data(), &used, ctx);
  return index;
}

TEST(GivenRgba, AnotherOrderWithTheRanksMapsToTheSameEntries) {
  // Equal entries twice (opaque and translucent), so that ties occur.
  const uint8_t e[][4] = {{250, 10, 10, 255}, {10, 250, 10, 255},   {10, 10, 250, 255},
                          {250, 10, 10, 255}, {128, 128, 128, 120}, {128, 128, 128, 120},
                          {0, 0, 0, 0},       {240, 240, 240, 60},  {30, 30, 30, 255}};
  GivenColours pal;
  for (const auto& c : e) {
    pal.R.push_back(c[0]), pal.G.push_back(c[1]), pal.B.push_back(c[2]), pal.A.push_back(c[3]);
  }
  const std::vector<int32_t> moved = {6, 5, 3, 8, 4, 2, 7, 0, 1}; // entry k of the new is moved[k]
  GivenColours other;
  std::vector<int32_t> rank;
  for (int32_t k : moved) {
    other.R.push_back(pal.R[k]), other.G.push_back(pal.G[k]), other.B.push_back(pal.B[k]);
    other.A.push_back(pal.A[k]);
    rank.push_back(k);
  }
  for (int edon : {0, 1, 2}) {
    SCOPED_TRACE(edon);
    control_data cd;
    set_defaults(&cd);
    cd.edon = edon;
    const std::vector<int32_t> first = Map(cd, Scene(24, 17), pal, {});
    const std::vector<int32_t> again = Map(cd, Scene(24, 17), other, rank);
    std::vector<int32_t> back(again.size());
    for (size_t i = 0; i < again.size(); ++i) back[i] = moved[size_t(again[i])];
    EXPECT_EQ(back, first);
    // The later of two equal entries is never taken in the file's order...
    for (int32_t k : first) {
      EXPECT_NE(k, 3);
      EXPECT_NE(k, 5);
    }
    // ... and without the ranks the order of the file settles the ties.
    const std::vector<int32_t> plain = Map(cd, Scene(24, 17), other, {});
    size_t later = 0;
    for (int32_t k : plain) later += moved[size_t(k)] == 3 || moved[size_t(k)] == 5;
    EXPECT_GT(later, 0u);
  }
}

} // namespace
