// Large flat colours keep an entry where that costs the rest little, or where
// no entry shows them.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "map/keep_colours.h"

namespace {

// Pixels given as (colour, how many), in that order.
struct Image {
  std::vector<ColourW> colours;
  std::vector<uint32_t> id;
  void Add(ColourW c, int pixels) {
    colours.push_back(c);
    id.insert(id.end(), size_t(pixels), uint32_t(colours.size() - 1));
  }
};

struct Palette {
  std::vector<double> w1, w2, w3;
  int Keep(const Image& im, double percent, const ShowsAs& showsAs = {}) {
    // One row of pixels.
    return KeepLargeColours(int(im.id.size()), 1, im.colours.data(), int(im.colours.size()),
                            im.id.data(), int(w1.size()), w1.data(), w2.data(), w3.data(), percent,
                            showsAs);
  }
};

TEST(KeepColours, ALargeColourTakesItsEntryAndTheOthersFollowTheRest) {
  Image im;
  im.Add({10, 1, 2}, 60);
  im.Add({50, 0, 0}, 20);
  im.Add({54, 0, 0}, 20);
  Palette p{{20, 40}, {0, 0}, {0, 0}};
  EXPECT_EQ(p.Keep(im, 30), 1);
  EXPECT_EQ(p.w1, (std::vector<double>{10, 52}));
  EXPECT_EQ(p.w2, (std::vector<double>{1, 0}));
  EXPECT_EQ(p.w3, (std::vector<double>{2, 0}));

  // None is large enough, or the share is 0: nothing moves.
  for (const double percent : {61.0, 0.0}) {
    Palette q{{20, 40}, {0, 0}, {0, 0}};
    EXPECT_EQ(q.Keep(im, percent), 0);
    EXPECT_EQ(q.w1, (std::vector<double>{20, 40}));
  }
}

TEST(KeepColours, AnEntryServingAGradientStays) {
  // A gradient of 99 colours of one pixel each and a far flat colour of two
  // pixels: the only entry serves the gradient.
  Image im;
  for (int i = 0; i < 99; ++i) im.Add({double(i), 0, 0}, 1);
  im.Add({200, 0, 0}, 2);
  Palette p{{49}, {0}, {0}};
  EXPECT_EQ(p.Keep(im, 1.5), 0);
  EXPECT_EQ(p.w1, std::vector<double>{49});
}

TEST(KeepColours, AnIdleEntryMovesWhereTheNearestServesAGradient) {
  // The flat colour at 50 lies nearest entry 0, the centre of a gradient of
  // 81 colours; entry 1 serves one pixel that entry 2 serves as well.
  Image im;
  im.Add({50, 0, 0}, 20);
  for (int x = 26; x <= 34; ++x)
    for (int y = -4; y <= 4; ++y) im.Add({double(x), double(y), 0}, 10);
  im.Add({101, 0, 0}, 1);
  Palette p{{30, 100, 102}, {0, 0, 0}, {0, 0, 0}};
  EXPECT_EQ(p.Keep(im, 2), 1);
  EXPECT_EQ(p.w1, (std::vector<double>{30, 50, 101}));
  EXPECT_EQ(p.w2, (std::vector<double>{0, 0, 0}));
}

TEST(KeepColours, AColourNoEntryShowsTakesOneThatNoOtherLargeColourNeeds) {
  // The flat colour at 60 costs more than 10x its gain on either entry: entry
  // 1 alone shows the larger flat colour at 100.25, entry 0 serves a gradient.
  Image im;
  im.Add({100.25, 0, 0}, 300);
  im.Add({60, 0, 0}, 20);
  for (int x = 0; x <= 8; ++x)
    for (int y = -4; y <= 4; ++y) im.Add({double(x), double(y), 0}, 10);
  const ShowsAs within1 = [](const ColourW& c, const ColourW& e) {
    const double d1 = c.w1 - e.w1, d2 = c.w2 - e.w2, d3 = c.w3 - e.w3;
    return d1 * d1 + d2 * d2 + d3 * d3 <= 1;
  };
  Palette p{{4, 100}, {0, 0}, {0, 0}};
  EXPECT_EQ(p.Keep(im, 1.5, within1), 1);
  EXPECT_EQ(p.w1, (std::vector<double>{60, 100.25}));
  EXPECT_EQ(p.w2, (std::vector<double>{0, 0}));

  // Judged by the error alone, nothing moves; nor when the colour at 60 is
  // scattered as noise (each of its pixels beside a gradient pixel).
  Palette q{{4, 100}, {0, 0}, {0, 0}};
  EXPECT_EQ(q.Keep(im, 1.5), 0);
  EXPECT_EQ(q.w1, (std::vector<double>{4, 100}));
  Image noise = im;
  for (int i = 0; i < 20; ++i) std::swap(noise.id[300 + i], noise.id[320 + 2 * i]);
  Palette r{{4, 100}, {0, 0}, {0, 0}};
  EXPECT_EQ(r.Keep(noise, 1.5, within1), 0);
  EXPECT_EQ(r.w1, (std::vector<double>{4, 100}));
}

} // namespace
