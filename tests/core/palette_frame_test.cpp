// The frames of fixed, given and shared palettes against the plain
// quantizer and against each other.
#include "core/palette_frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/control_data.h"
#include "core/mediancut.h"
#include "core/quantize.h"
#include "support/console_capture.h"

namespace {

// Three planes of w * h bytes each, row after row, so pixel (x, y) is at y * w + x.
struct Image {
  int32_t w, h;
  std::vector<uint8_t> R, G, B;
};

// Smooth ramps with noise and a few flat patches: edges, repeated colours
// and more distinct colours than boxes.
Image Scene(int32_t w, int32_t h, unsigned seed) {
  Image img{w, h, {}, {}, {}};
  // The seed is the caller's, so the same arguments give the same image within a build, and tests
  // can call for a scene again.
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> noise(-6, 6);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // Tiles of 6 by 5 pixels, of which every fourth along a row is flat: with y = 0 these are x
      // = 0 to 5, then 24 to 29. All of them have the colour (200, 30, 90), which the test of
      // fixed colours relies on.
      const bool patch = (x / 6 + y / 5) % 4 == 0;
      // Noise can carry a ramp past the byte range: at x = 0 red runs from -6 to 6, and without
      // the clamp -6 would wrap to 250.
      auto clamp = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
      img.R.push_back(patch ? 200 : clamp(x * 255 / w + noise(gen)));
      img.G.push_back(patch ? 30 : clamp(y * 255 / h + noise(gen)));
      img.B.push_back(patch ? 90 : clamp((x + y) * 128 / (w + h) + 60 + noise(gen)));
    }
  return img;
}

control_data Settings(std::initializer_list<std::pair<const char*, const char*>> options) {
  control_data cd;
  set_defaults(&cd);
  for (const auto& [name, value] : options) {
    bool english = false, negated = false;
    const OptionEntry* o = FindOption(name, &english, &negated);
    EXPECT_NE(o, nullptr) << name;
    SetOption(&cd, *o, english, negated, value, Console{});
  }
  // Runs once, after the last option, so that it sees the whole set and not a half-filled one.
  settle_options(&cd);
  return cd;
}

// The common form of the three kinds of run below, so that they can be compared field by field.
// The given-palette run captures no console and leaves out empty.
struct Result {
  std::vector<int32_t> index;
  std::vector<uint8_t> R, G, B;
  std::string out;
};

// The image is taken by value: the quantizer gets pointers to the planes, and whatever it writes
// there stays in this copy. Callers can use one image for run after run.
Result Plain(const control_data& cd, Image img, int threads) {
  CapturedConsole console;
  RunContext ctx;
  ctx.console = console.console();
  ctx.threads = threads;
  Result r;
  r.index.resize(img.R.size());
  // The plain run writes its palette through bare pointers, so the arrays must have all irosuu
  // entries beforehand.
  r.R.resize(size_t(cd.irosuu));
  r.G.resize(size_t(cd.irosuu));
  r.B.resize(size_t(cd.irosuu));
  char kmStart[32], kmEnd[32];
  RunMedianCut(cd, {img.w, img.h, img.R.data(), img.G.data(), img.B.data()},
               {r.index.data(), r.R.data(), r.G.data(), r.B.data(), kmStart, kmEnd}, 0, ctx);
  r.out = console.out;
  return r;
}

// The images one after another, as the set takes them.
struct Set {
  ImageSet set;
  std::vector<uint8_t> R, G, B;
  explicit Set(const std::vector<Image>& images) {
    for (const Image& i : images) {
      R.insert(R.end(), i.R.begin(), i.R.end());
      G.insert(G.end(), i.G.begin(), i.G.end());
      B.insert(B.end(), i.B.begin(), i.B.end());
      set.hsize.push_back(i.w);
      set.vsize.push_back(i.h);
    }
    // The pointers are set after the loop because each insert may move the planes. They point into
    // this object's own vectors, so the object has to outlive every use of set, and a copy of it
    // would still point at the first one.
    set.R = R.data();
    set.G = G.data();
    set.B = B.data();
  }
};

Result Shared(const control_data& cd, const std::vector<Image>& images, const GivenColours& fixed,
              int threads, UsedPalette* used) {
  CapturedConsole console;
  RunContext ctx;
  ctx.console = console.console();
  ctx.threads = threads;
  // A fresh joined copy for each call, since the frame changes the planes in place. The index
  // array runs over all the images in the same order, without gaps.
  Set s(images);
  Result r;
  r.index.resize(s.R.size());
  char kmStart[32], kmEnd[32];
  FindSharedPalette(cd, s.set, fixed, r.index.data(), used, kmStart, kmEnd, ctx);
  r.R = used->R;
  r.G = used->G;
  r.B = used->B;
  r.out = console.out;
  return r;
}

Result Given(const control_data& cd, const std::vector<Image>& images, const GivenColours& palette,
             int threads) {
  RunContext ctx;
  ctx.threads = threads;
  Set s(images);
  Result r;
  r.index.resize(s.R.size());
  UsedPalette used;
  MapToGivenPalette(cd, s.set, palette, r.index.data(), &used, ctx);
  r.R = used.R;
  r.G = used.G;
  r.B = used.B;
  return r;
}

// Each set starts again from the defaults. The entry counts reach from 2, too few for the test of
// fixed colours, to 300, where an index no longer fits in a byte.
const std::initializer_list<std::pair<const char*, const char*>> kOptionSets[] = {
    {},
    {{"-edon", "0"}},
    {{"-edon", "1"}, {"-lpfon", "1"}, {"-hasyori", "20"}},
    {{"-kmon", "1"}},
    {{"-kmon", "1"}, {"-edon", "0"}, {"-cs", "1"}, {"-ygamma", "1"}},
    {{"-edge", "4"}, {"-irosuu", "7"}},
    {{"-omh", "0"}, {"-bun", "3"}, {"-dither", "2"}, {"-irosuu", "2"}},
    {{"-edge", "7"}, {"-cs", "9"}, {"-irosuu", "300"}},
};

// With one image and nothing fixed, the shared frame is the plain quantizer:
// the same palette, indices and count lines, on any number of threads.
TEST(PaletteFrame, OneImageNothingFixedIsThePlainRun) {
  const Image img = Scene(37, 23, 1);
  for (const auto& options : kOptionSets) {
    const control_data cd = Settings(options);
    // One reference for both thread counts: the shared frame is compared with the plain run on one
    // thread, even when it runs on four itself.
    const Result plain = Plain(cd, img, 1);
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::to_string(cd.irosuu) + " colours, edon " + std::to_string(cd.edon) +
                   ", threads " + std::to_string(threads));
      UsedPalette used;
      const Result shared = Shared(cd, {img}, {}, threads, &used);
      EXPECT_EQ(shared.index, plain.index);
      EXPECT_EQ(shared.R, plain.R);
      EXPECT_EQ(shared.G, plain.G);
      EXPECT_EQ(shared.B, plain.B);
      EXPECT_EQ(shared.out, plain.out);
      // Its palette given back with its working values maps the same way.
      GivenColours again{used.R, used.G, used.B, used.W1, used.W2, used.W3, {}};
      const Result given = Given(cd, {img}, again, threads);
      EXPECT_EQ(given.index, plain.index);
      EXPECT_EQ(given.R, plain.R);
    }
  }
}

// Each image of a shared palette is what mapping it alone to that palette gives.
TEST(PaletteFrame, SharedPaletteMapsEveryImageAsAGivenPaletteWould) {
  // Three different sizes, so that an image read from the wrong offset or with another's width
  // would show. They hold 220, 126 and 256 pixels.
  const std::vector<Image> images = {Scene(20, 11, 2), Scene(9, 14, 3), Scene(16, 16, 4)};
  for (const auto& options : kOptionSets) {
    const control_data cd = Settings(options);
    SCOPED_TRACE(std::to_string(cd.irosuu) + " colours, edon " + std::to_string(cd.edon));
    UsedPalette used;
    const Result shared = Shared(cd, images, {}, 3, &used);
    // The working values W1 to W3 go along with the byte colours, so that the given frame starts
    // from the same numbers as the shared one. The copy is made before used is filled again
    // further down.
    GivenColours palette{used.R, used.G, used.B, used.W1, used.W2, used.W3, {}};
    size_t at = 0;
    for (const Image& img : images) {
      const Result alone = Given(cd, {img}, palette, 1);
      EXPECT_EQ(alone.R, shared.R);
      EXPECT_TRUE(
          std::equal(alone.index.begin(), alone.index.end(), shared.index.begin() + long(at)));
      // The start of the next image in the joined index: 0, then 220, then 346.
      at += img.R.size();
    }
    // The same set on one thread instead of three must give the same indices.
    EXPECT_EQ(Shared(cd, images, {}, 1, &used).index, shared.index);
  }
}

TEST(PaletteFrame, FixedColoursComeFirstUnmovedAndTakeTheirPixels) {
  const Image img = Scene(30, 20, 5);
  GivenColours fixed;
  // Entry 0 is the colour of the flat patches in the scene, entries 1 and 2 are black and white.
  fixed.R = {200, 0, 255};
  fixed.G = {30, 0, 255};
  fixed.B = {90, 0, 255};
  for (const auto& options : kOptionSets) {
    const control_data cd = Settings(options);
    // Three entries are fixed, so fewer than four would leave none to be found. This skips the set
    // with 2.
    if (cd.irosuu < 4) continue;
    SCOPED_TRACE(std::to_string(cd.irosuu) + " colours, kmon " + std::to_string(cd.kmon));
    UsedPalette used;
    const Result r = Shared(cd, {img}, fixed, 2, &used);
    ASSERT_EQ(r.R.size(), size_t(cd.irosuu));
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(r.R[k], fixed.R[k]);
      EXPECT_EQ(r.G[k], fixed.G[k]);
      EXPECT_EQ(r.B[k], fixed.B[k]);
    }
    // The patches are exactly the first fixed colour: without diffusion
    // they take it, and no other entry was spent on them.
    for (size_t p = 0; cd.edon == 0 && p < img.R.size(); ++p) {
      if (img.R[p] == 200 && img.G[p] == 30 && img.B[p] == 90) {
        EXPECT_EQ(r.index[p], 0) << p;
      }
    }
    // From 3 on come the entries the quantizer found itself.
    for (size_t k = 3; k < r.R.size(); ++k)
      EXPECT_FALSE(r.R[k] == 200 && r.G[k] == 30 && r.B[k] == 90) << k;
    EXPECT_EQ(Shared(cd, {img}, fixed, 1, &used).index, r.index);
  }
  // As many fixed colours as entries: the palette is theirs alone.
  const control_data four = Settings({{"-irosuu", "3"}, {"-edon", "0"}});
  UsedPalette used;
  const Result r = Shared(four, {img}, fixed, 1, &used);
  EXPECT_EQ(r.R, fixed.R);
  EXPECT_EQ(r.B, fixed.B);
  // One entry left: the mean of the others.
  const control_data one = Settings({{"-irosuu", "4"}, {"-edon", "0"}});
  EXPECT_EQ(Shared(one, {img}, fixed, 1, &used).R.size(), 4u);
}

TEST(PaletteFrame, TransparentPixelsTakeTheLastEntryAndNoOtherDoes) {
  const std::vector<Image> images = {Scene(20, 11, 7), Scene(9, 14, 8)};
  std::vector<uint8_t> alpha(20 * 11 + 9 * 14, 255);
  // Every third pixel of the joined images is transparent, 116 of 346. The pattern does not start
  // again with the second image, whose first pixel is number 220 and whose first transparent one
  // is 222.
  for (size_t p = 0; p < alpha.size(); p += 3) alpha[p] = 0;
  for (const auto& options : kOptionSets) {
    const control_data cd = Settings(options);
    SCOPED_TRACE(std::to_string(cd.irosuu) + " colours, kmon " + std::to_string(cd.kmon));
    RunContext ctx;
    ctx.threads = 2;
    std::vector<int32_t> index(alpha.size());
    UsedPalette used;
    char kmStart[32], kmEnd[32];
    Set copy(images); // the frame changes the planes in place
    copy.set.A = alpha.data();
    FindSharedPalette(cd, copy.set, {}, index.data(), &used, kmStart, kmEnd, ctx);
    // The transparent entry is counted within irosuu, not added to it: with 2 entries a single one
    // is left for all opaque pixels.
    ASSERT_EQ(used.A.size(), size_t(cd.irosuu));
    ASSERT_EQ(used.R.size(), size_t(cd.irosuu));
    const int32_t last = cd.irosuu - 1;
    EXPECT_EQ(used.A[size_t(last)], 0);
    // Compares two truths, so it fails both for a transparent pixel with another entry and for an
    // opaque one with the last.
    for (size_t p = 0; p < index.size(); ++p) EXPECT_EQ(index[p] == last, alpha[p] == 0) << p;
  }
}

TEST(PaletteFrame, GivenPaletteMapsToItsEntriesInItsOrder) {
  // Plain RGB, weights and gammas 1, no turn: the nearest entry by RGB distance.
  const control_data cd = Settings({{"-cs", "0"},
                                    {"-r", "1"},
                                    {"-g", "1"},
                                    {"-b", "1"},
                                    {"-gamma", "1"},
                                    {"-rgamma", "1"},
                                    {"-bgamma", "1"},
                                    {"-ygamma", "1"},
                                    {"-t", "0"},
                                    {"-edon", "0"}});
  const Image img = Scene(13, 7, 6);
  GivenColours palette;
  palette.R = {255, 0, 0, 255, 0, 128};
  palette.G = {0, 255, 0, 255, 0, 128};
  palette.B = {0, 0, 255, 255, 0, 128};
  palette.R.push_back(255); // a duplicate of entry 0: never chosen
  palette.G.push_back(0);
  palette.B.push_back(0);
  const Result r = Given(cd, {img}, palette, 2);
  // The palette comes back whole and in the given order, duplicate included.
  EXPECT_EQ(r.R, palette.R);
  for (size_t p = 0; p < img.R.size(); ++p) {
    int best = 0;
    long bestD = -1;
    for (size_t k = 0; k < palette.Size(); ++k) {
      // The bytes are promoted to int before the subtraction, so differences keep their sign.
      const long dr = img.R[p] - palette.R[k], dg = img.G[p] - palette.G[k],
                 db = img.B[p] - palette.B[k];
      const long d = dr * dr + dg * dg + db * db;
      // The strict comparison keeps the first of equally near entries. A patch pixel (200, 30, 90)
      // is 55² + 30² + 90² = 12025 from entry 0 and just as far from its duplicate, entry 6, while
      // the grey of entry 5 is 16232 away; entry 0 must win. A negative bestD means that no entry
      // has been looked at yet.
      if (bestD < 0 || d < bestD) {
        bestD = d;
        best = int(k);
      }
    }
    EXPECT_EQ(r.index[p], best) << p;
  }
}

} // namespace
