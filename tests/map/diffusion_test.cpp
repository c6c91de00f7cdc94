// Error diffusion in RGB and in the working space: kernel weights and
// borders, strength 0, palette-colour images, duplicated colours, ties, and
// the fast code against the whole-image reference.
#include "map/diffusion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "map/nearest.h"
#include "planes.h"
#include "reference.h"

namespace {

const RunContext kQuiet; // no console, no progress callback

std::vector<JYUSHIN_INDEX<double>> Records(const std::vector<std::vector<double>>& colours) {
  std::vector<JYUSHIN_INDEX<double>> out;
  for (size_t k = 0; k < colours.size(); ++k)
    out.push_back({colours[k][0], colours[k][1], colours[k][2], static_cast<int32_t>(k)});
  return out;
}

// One source pixel owes an error of exactly 1 on W1; every other pixel is 0.
// The palette holds, besides 0, the value w/q for each weight w, so a pixel
// that receives w*1 lands exactly on entry 1+w, keeps no error of its own,
// and the index map shows the kernel as it was clipped by the image borders.
TEST(Diffusion, KernelWeightsAndBorders) {
  struct Case {
    int hsize, vsize, sx, sy;
  };
  const Case cases[] = {
      {5, 4, 2, 1}, // whole kernel inside
      {5, 4, 0, 0}, // left border
      {5, 4, 4, 2}, // right border, second-last row
      {5, 4, 3, 3}, // last row: nothing below survives
      {1, 4, 0, 0}, // one column: only the cells straight below
      {2, 3, 1, 0},
  };
  const double per = 0.75;
  for (int dither = 0; dither < 4; ++dither) {
    const RefKernel& kernel = kRefKernels[dither];
    const double q = kernel.divisor / (per + 0.0000001);
    std::vector<std::vector<double>> colours = {{0, 0, 0}, {0, 10000, 0}};
    for (int w = 1; w <= 8; ++w) colours.push_back({w / q, 0, 0});
    const auto records = Records(colours);
    for (const Case& c : cases) {
      const int n = c.hsize * c.vsize;
      std::vector<double> w1(n, 0.0), w2(n, 0.0), w3(n, 0.0);
      w1[c.sy * c.hsize + c.sx] = 1.0;
      w2[c.sy * c.hsize + c.sx] = 10000.0;
      std::vector<int32_t> expected(n, 0), index(n, -1);
      expected[c.sy * c.hsize + c.sx] = 1;
      for (int dy = 0; dy < 3; ++dy)
        for (int col = 0; col < 5; ++col) {
          const int x = c.sx + col - 2, y = c.sy + dy, w = kernel.weight[dy][col];
          if (w > 0 && x >= 0 && x < c.hsize && y < c.vsize) expected[y * c.hsize + x] = 1 + w;
        }
      Dithering2Planes(c.hsize, c.vsize, dither, per, w3.data(), w1.data(), w2.data(),
                       static_cast<int>(records.size()), records.data(), index.data(), kQuiet);
      EXPECT_EQ(index, expected) << "dither " << dither << " image " << c.hsize << "x" << c.vsize
                                 << " source " << c.sx << "," << c.sy;
    }
  }
}

// With strength 0 the carried error shrinks to 1e-7/D of itself; with no
// near ties the result is nearest mapping.
TEST(Diffusion, StrengthZeroIsNearestMapping) {
  std::mt19937 rng(3);
  const int K = 20, hsize = 23, vsize = 11, n = hsize * vsize;
  std::uniform_int_distribution<int> entry(0, K - 1);
  std::uniform_real_distribution<double> jitter(-2.9, 2.9);
  std::vector<uint8_t> palRGB[3];
  for (int k = 0; k < K; ++k) // distinct grid colours, spaced by 10
    for (int c = 0; c < 3; ++c)
      palRGB[c].push_back(static_cast<uint8_t>(10 * ((k * (c + 3) + c) % 21)));
  std::vector<double> pal[3];
  for (int c = 0; c < 3; ++c) pal[c].assign(palRGB[c].begin(), palRGB[c].end());
  // Each pixel lies within 2 of an entry on every axis, 8 or more from the rest.
  std::vector<double> px[3];
  std::vector<uint8_t> pxRGB[3];
  for (int i = 0; i < n; ++i) {
    const int k = entry(rng);
    for (int c = 0; c < 3; ++c) {
      const int v = palRGB[c][k] + static_cast<int>(jitter(rng));
      pxRGB[c].push_back(static_cast<uint8_t>(v < 0 ? 0 : v));
      px[c].push_back(pxRGB[c].back());
    }
  }
  std::vector<int32_t> nearest(n);
  DitheringPlanes(n, px[0].data(), px[1].data(), px[2].data(), K, pal[0].data(), pal[1].data(),
                  pal[2].data(), nearest.data());
  std::vector<JYUSHIN_INDEX<double>> records;
  for (int k = 0; k < K; ++k) records.push_back({pal[0][k], pal[1][k], pal[2][k], k});
  for (int dither = 0; dither < 4; ++dither) {
    std::vector<int32_t> rgb(n), working(n);
    Dithering1(hsize, vsize, dither, 0.0, pxRGB[0].data(), pxRGB[1].data(), pxRGB[2].data(), K,
               palRGB[0].data(), palRGB[1].data(), palRGB[2].data(), rgb.data(), kQuiet);
    Dithering2Planes(hsize, vsize, dither, 0.0, px[2].data(), px[0].data(), px[1].data(), K,
                     records.data(), working.data(), kQuiet);
    EXPECT_EQ(rgb, nearest) << "dither " << dither;
    EXPECT_EQ(working, nearest) << "dither " << dither;
  }
}

// Pixels that are all palette colours carry no error. Duplicated colours:
// the RGB diffusion gives the last index of the colour; the working-space
// one the index of the record its search chose (the first of equal colours),
// also when two colours only share their integer parts.
TEST(Diffusion, PaletteColoursAndDuplicates) {
  // Palette positions 0..5; 1 and 4 repeat one colour, 2 and 5 another.
  const uint8_t palR[] = {0, 200, 10, 90, 200, 10}, palG[] = {0, 30, 10, 90, 30, 10},
                palB[] = {0, 60, 10, 90, 60, 10};
  // Working records: index fields out of position order; 1 and 4 identical,
  // 2 and 5 equal after truncation (10.2 against 10.7, -0.7 against 0.7).
  const JYUSHIN_INDEX<double> records[] = {{0, 0, 0, 3},    {200, 30, 60, 5}, {10.2, 10.2, -0.7, 0},
                                           {90, 90, 90, 4}, {200, 30, 60, 1}, {10.7, 10.7, 0.7, 2}};
  const int order[] = {3, 1, 4, 0, 2, 5, 5, 2, 1, 0, 4, 3}; // palette position per pixel
  const int hsize = 4, vsize = 3, n = hsize * vsize;
  std::vector<uint8_t> R, G, B;
  std::vector<double> w1, w2, w3;
  for (int i : order) {
    R.push_back(palR[i]);
    G.push_back(palG[i]);
    B.push_back(palB[i]);
    w1.push_back(records[i].c1);
    w2.push_back(records[i].c2);
    w3.push_back(records[i].c3);
  }
  const int32_t lastRGB[] = {0, 4, 5, 3, 4, 5};
  const int32_t ownRecord[] = {3, 5, 0, 4, 5, 2}; // record 4 ties with record 1
  const double strengths[] = {0.75, 1.0, 6.0};
  for (int dither = 0; dither < 4; ++dither)
    for (double per : strengths) {
      std::vector<int32_t> rgb(n), working(n), wantRGB, wantWorking;
      for (int i : order) {
        wantRGB.push_back(lastRGB[i]);
        wantWorking.push_back(ownRecord[i]);
      }
      Dithering1(hsize, vsize, dither, per, R.data(), G.data(), B.data(), 6, palR, palG, palB,
                 rgb.data(), kQuiet);
      Dithering2Planes(hsize, vsize, dither, per, w3.data(), w1.data(), w2.data(), 6, records,
                       working.data(), kQuiet);
      EXPECT_EQ(rgb, wantRGB) << "dither " << dither << " per " << per;
      EXPECT_EQ(working, wantWorking) << "dither " << dither << " per " << per;
    }
}

// A pixel halfway between two entries takes the lower index, even when the
// fast search meets the higher one first.
TEST(Diffusion, EqualDistanceGoesToTheLowerIndex) {
  const uint8_t palR[] = {90, 20, 0}, palG[] = {50, 10, 10}, palB[] = {50, 10, 10};
  const uint8_t R[] = {10}, G[] = {10}, B[] = {10};
  const JYUSHIN_INDEX<double> records[] = {{50, 50, 90, 0}, {10, 10, 20, 1}, {10, 10, 0, 2}};
  const double w3[] = {10}, w1[] = {10}, w2[] = {10};
  for (int dither = 0; dither < 4; ++dither) {
    int32_t rgb = -1, working = -1;
    Dithering1(1, 1, dither, 0.75, R, G, B, 3, palR, palG, palB, &rgb, kQuiet);
    Dithering2Planes(1, 1, dither, 0.75, w3, w1, w2, 3, records, &working, kQuiet);
    EXPECT_EQ(rgb, 1);
    EXPECT_EQ(working, 1);
  }
}

// Both diffusions tell how many rows are done, now and then and at the end,
// on the calling thread whatever the number of threads; a callback that asks
// them to stop ends them with RunCancelled.
struct Progress {
  std::vector<int64_t> rows;
  std::thread::id caller = std::this_thread::get_id();
  bool elsewhere = false, stop = false;
};

void Diffuse(int which, int hsize, int vsize, Progress* progress, int threads) {
  const int n = hsize * vsize;
  std::vector<uint8_t> bytes(n, 7);
  std::vector<double> plane(n, 7.0);
  const uint8_t pal[] = {0, 9};
  const auto records = Records({{0, 0, 0}, {9, 9, 9}});
  RunContext ctx;
  ctx.threads = threads;
  ctx.progress_user = progress;
  ctx.progress = [](void* user, ProgressStage stage, int64_t done, int64_t) {
    auto* p = static_cast<Progress*>(user);
    EXPECT_EQ(stage, ProgressStage::diffusion);
    p->elsewhere |= std::this_thread::get_id() != p->caller;
    p->rows.push_back(done);
    return !p->stop;
  };
  std::vector<int32_t> index(n);
  if (which == 1)
    Dithering1(hsize, vsize, 0, 0.75, bytes.data(), bytes.data(), bytes.data(), 2, pal, pal, pal,
               index.data(), ctx);
  else
    Dithering2Planes(hsize, vsize, 0, 0.75, plane.data(), plane.data(), plane.data(), 2,
                     records.data(), index.data(), ctx);
}

TEST(Diffusion, ReportsRowsDone) {
  for (int which = 1; which <= 2; ++which)
    for (int threads : {1, 3}) {
      Progress p;
      Diffuse(which, 3, 137, &p, threads);
      // The calling thread reports what the wavefront has finished when it
      // looks, so on several threads it may see every row done at once.
      ASSERT_GE(p.rows.size(), threads == 1 ? 2u : 1u) << which;
      EXPECT_TRUE(std::is_sorted(p.rows.begin(), p.rows.end())) << which;
      EXPECT_EQ(p.rows.back(), 137) << which;
      EXPECT_FALSE(p.elsewhere) << which << " threads " << threads;

      Progress cancel;
      cancel.stop = true;
      EXPECT_THROW(Diffuse(which, 50, 300, &cancel, threads), RunCancelled) << which;
      EXPECT_EQ(cancel.rows.size(), 1u);
    }
}

// Restores the kernel choice a test changed.
struct WideDiffusion {
  const bool before, widestBefore;
  explicit WideDiffusion(bool allow, bool widest = true)
      : before(AllowWideDiffusion(allow)), widestBefore(AllowWidestDiffusion(widest)) {}
  ~WideDiffusion() {
    AllowWideDiffusion(before);
    AllowWidestDiffusion(widestBefore);
  }
};

TEST(Diffusion, FastEqualsReference) {
  for (bool wideKernel : {false, true}) {
    const WideDiffusion choice(wideKernel);
    std::mt19937 rng(11);
    struct Shape {
      int hsize, vsize;
    };
    const Shape shapes[] = {{1, 9}, {9, 1}, {2, 5}, {37, 23}};
    const Fill fills[] = {Fill::kUniform, Fill::kTies, Fill::kHuge};
    const double strengths[] = {0.75, 0.0, 1.0, 40.0};
    std::uniform_int_distribution<int> byte(0, 255), fewBytes(0, 3);
    for (Fill fill : fills)
      for (const Shape& s : shapes)
        for (int dither = 0; dither < 4; ++dither)
          for (double per : strengths) {
            const int n = s.hsize * s.vsize;
            const int K = fill == Fill::kTies ? 12 : 64;
            const int wide = dither % 3;
            const Planes img = MakePlanes(rng, n, fill, wide);
            const Planes pal = MakePlanes(rng, K, fill, wide);
            std::vector<JYUSHIN_INDEX<double>> records;
            for (int k = 0; k < K; ++k)
              records.push_back({pal.p[0][k], pal.p[1][k], pal.p[2][k], (k * 5) % K});
            std::vector<int32_t> fast(n, -1), ref(n, -2);
            Dithering2Planes(s.hsize, s.vsize, dither, per, img.p[2].data(), img.p[0].data(),
                             img.p[1].data(), K, records.data(), fast.data(), kQuiet);
            RefDithering2(s.hsize, s.vsize, dither, per, img.p[2].data(), img.p[0].data(),
                          img.p[1].data(), K, records.data(), ref.data());
            ASSERT_EQ(fast, ref) << "working: fill " << static_cast<int>(fill) << " " << s.hsize
                                 << "x" << s.vsize << " dither " << dither << " per " << per;

            // RGB: bytes, with duplicated palette colours when ties are wanted.
            auto draw = [&] {
              return static_cast<uint8_t>(fill == Fill::kTies ? 80 * fewBytes(rng) : byte(rng));
            };
            std::vector<uint8_t> px[3], pc[3];
            for (int c = 0; c < 3; ++c) {
              for (int i = 0; i < n; ++i) px[c].push_back(draw());
              for (int k = 0; k < K; ++k) pc[c].push_back(draw());
            }
            Dithering1(s.hsize, s.vsize, dither, per, px[0].data(), px[1].data(), px[2].data(), K,
                       pc[0].data(), pc[1].data(), pc[2].data(), fast.data(), kQuiet);
            RefDithering1(s.hsize, s.vsize, dither, per, px[0].data(), px[1].data(), px[2].data(),
                          K, pc[0].data(), pc[1].data(), pc[2].data(), ref.data());
            ASSERT_EQ(fast, ref) << "RGB: fill " << static_cast<int>(fill) << " " << s.hsize << "x"
                                 << s.vsize << " dither " << dither << " per " << per
                                 << " wide kernel " << wideKernel;
          }
  }
}

// The AVX2 kernel (where the processor has it) against the plain one on an
// image large enough for the palette search's grid, built cell by cell on
// one thread and whole on three, and for several blocks and threads: the
// same indices. Bytes and an RGB palette on a lattice of spacing 32 tie
// often, most of all without diffusion (dither 4). The AVX-512 steady part
// (where the processor has it) likewise, and the AVX2 one without it.
TEST(Diffusion, WideKernelEqualsPlainOne) {
  std::mt19937 rng(5);
  const int hsize = 1100, vsize = 482, n = hsize * vsize, K = 48;
  std::normal_distribution<double> noise(0.0, 6.0);
  std::vector<uint8_t> px[3], pc[3];
  std::vector<double> w[3];
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) {
      const double smooth = 128 + 100 * std::sin(0.01 * (i % hsize) * (c + 1) + 0.02 * (i / hsize));
      px[c].push_back(static_cast<uint8_t>(std::clamp(smooth + noise(rng), 0.0, 255.0)));
      w[c].push_back(smooth / 3 + noise(rng));
    }
  std::vector<JYUSHIN_INDEX<double>> records;
  std::uniform_real_distribution<double> spread(0.0, 255.0);
  std::uniform_int_distribution<int> lattice(0, 7);
  for (int k = 0; k < K; ++k) {
    for (int c = 0; c < 3; ++c) pc[c].push_back(static_cast<uint8_t>(32 * lattice(rng)));
    records.push_back({spread(rng) / 3, spread(rng) / 3, spread(rng) / 3, K - 1 - k});
  }
  const PlaneColours table = ColoursOf(n, w[0].data(), w[1].data(), w[2].data());
  for (int threads : {1, 3})
    for (int dither = 0; dither <= 4; ++dither) {
      RunContext ctx;
      ctx.threads = threads;
      // Plain, AVX2 only, AVX-512 allowed.
      std::vector<int32_t> got[3][2];
      for (int kind = 0; kind < 3; ++kind) {
        const WideDiffusion choice(kind > 0, kind > 1);
        got[kind][0].assign(n, -1), got[kind][1].assign(n, -1);
        Dithering1(hsize, vsize, dither, 0.75, px[0].data(), px[1].data(), px[2].data(), K,
                   pc[0].data(), pc[1].data(), pc[2].data(), got[kind][0].data(), ctx);
        Dithering2(hsize, vsize, dither, 0.75, table.colours.data(), table.id.data(), K,
                   records.data(), got[kind][1].data(), ctx);
      }
      for (int kind = 1; kind < 3; ++kind) {
        EXPECT_EQ(got[kind][0], got[0][0])
            << "RGB, dither " << dither << ", threads " << threads << ", kind " << kind;
        EXPECT_EQ(got[kind][1], got[0][1])
            << "working, dither " << dither << ", threads " << threads << ", kind " << kind;
      }
    }
}

// The rows of errors kept at once and the threads that diffuse: as many as
// asked for on a photograph; on a short image never more rows than a
// sixteenth of its own (or one thread's), and on a narrow one a thread for
// every 256 columns, one at least; an image of fewer rows keeps each of them.
TEST(Diffusion, ErrorRowsAndThreadsFitTheImage) {
  struct Case {
    int hsize, vsize, dither, threads;
    int64_t rows;
    int used;
  };
  // One case a row.
  // clang-format off
  const Case cases[] = {
      {6028, 3391, 0, 8, 41, 8},   // a photograph: five rows a thread and one above
      {6028, 700, 2, 8, 42, 8},    // Stucki reads two rows above
      {6028, 200, 2, 8, 12, 2},    // 12 rows of room: two threads
      {6028, 120, 2, 8, 7, 1},     // 7 rows of room: one thread
      {33554472, 30, 0, 15, 6, 1}, // a strip: one thread
      {6028, 5, 3, 8, 5, 1},       {6028, 1, 0, 8, 1, 1}, // a row kept once
      {6028, 2, 7, 4, 2, 1},                              // no kernel: no row above
      {40, 500000, 0, 8, 6, 1},                           // narrow: one thread
      {600, 20000, 0, 8, 11, 2},   {1100, 20000, 1, 8, 21, 4},
  };
  // clang-format on
  for (const Case& c : cases) {
    const DiffusionRows r = DiffusionRowsFor(c.hsize, c.vsize, c.dither, c.threads);
    EXPECT_EQ(r.rows, c.rows) << c.hsize << "x" << c.vsize << " dither " << c.dither;
    EXPECT_EQ(r.threads, c.used) << c.hsize << "x" << c.vsize << " dither " << c.dither;
  }
}

// Rows diffused on several threads, each behind the row above: the results
// of the whole-image reference on every number of threads, on wide, narrow
// and square images, and on one that takes 8 threads (the others take
// fewer, as many as their size lets work).
TEST(Diffusion, ThreadsEqualReference) {
  std::mt19937 rng(23);
  struct Shape {
    int hsize, vsize;
    bool allKernels;
  };
  const Shape shapes[] = {
      {160, 120, true}, {3, 700, true}, {1500, 5, true}, {800, 183, true}, {2050, 663, false}};
  ASSERT_EQ(DiffusionRowsFor(2050, 663, 0, 8).threads, 8);
  ASSERT_EQ(DiffusionRowsFor(800, 183, 0, 8).threads, 2);
  std::uniform_int_distribution<int> byte(0, 255);
  for (const Shape& s : shapes)
    for (Fill fill : {Fill::kUniform, Fill::kTies})
      for (int dither : {0, 1, 2, 3, 7}) {
        if (!s.allKernels && (fill == Fill::kTies || dither != 0)) continue;
        const int n = s.hsize * s.vsize, K = fill == Fill::kTies ? 12 : 64;
        const Planes img = MakePlanes(rng, n, fill, 1);
        const Planes pal = MakePlanes(rng, K, fill, 1);
        std::vector<JYUSHIN_INDEX<double>> records;
        for (int k = 0; k < K; ++k) records.push_back({pal.p[0][k], pal.p[1][k], pal.p[2][k], k});
        std::vector<uint8_t> px[3], pc[3];
        for (int c = 0; c < 3; ++c) {
          for (int i = 0; i < n; ++i) px[c].push_back(static_cast<uint8_t>(byte(rng)));
          for (int k = 0; k < K; ++k) pc[c].push_back(static_cast<uint8_t>(byte(rng)));
        }
        // A dither outside 0..3 spreads nothing: the references map each
        // pixel's own colour, as strength 0 nearly does.
        const int refDither = dither < 4 ? dither : 0;
        const double per = dither < 4 ? 0.75 : -0.0000001;
        std::vector<int32_t> working(n), rgb(n);
        RefDithering2(s.hsize, s.vsize, refDither, per, img.p[2].data(), img.p[0].data(),
                      img.p[1].data(), K, records.data(), working.data());
        RefDithering1(s.hsize, s.vsize, refDither, per, px[0].data(), px[1].data(), px[2].data(), K,
                      pc[0].data(), pc[1].data(), pc[2].data(), rgb.data());
        for (int threads : {1, 2, 3, 8}) {
          RunContext ctx;
          ctx.threads = threads;
          std::vector<int32_t> fast(n, -1);
          Dithering2Planes(s.hsize, s.vsize, dither, 0.75, img.p[2].data(), img.p[0].data(),
                           img.p[1].data(), K, records.data(), fast.data(), ctx);
          ASSERT_EQ(fast, working)
              << s.hsize << "x" << s.vsize << " fill " << static_cast<int>(fill) << " dither "
              << dither << " threads " << threads;
          Dithering1(s.hsize, s.vsize, dither, 0.75, px[0].data(), px[1].data(), px[2].data(), K,
                     pc[0].data(), pc[1].data(), pc[2].data(), fast.data(), ctx);
          ASSERT_EQ(fast, rgb) << "RGB " << s.hsize << "x" << s.vsize << " dither " << dither
                               << " threads " << threads;
        }
      }
}

} // namespace
