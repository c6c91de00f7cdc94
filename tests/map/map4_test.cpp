// The four-channel mapping's sorted search against a plain scan in index
// order: the same entry for every pixel, on random and tie-heavy palettes,
// in the nearest mapping and through a whole diffusion.
#include <gtest/gtest.h>

#include <cfloat>
#include <random>
#include <utility>
#include <vector>

#include "map/map4.h"

namespace {

// The plain scan: every entry the class allows, in index order, the first
// strictly nearest kept.
int PlainNearest(const Quad& v, AlphaClass cls, const Palette4& pal) {
  if (cls == AlphaClass::transparent) return pal.transparent;
  bool anyOpaque = false;
  for (uint8_t a : pal.alpha) anyOpaque |= a == 255;
  int chosen = -1;
  double best = DBL_MAX;
  for (size_t j = 0; j < pal.point.size(); ++j) {
    if (pal.alpha[j] == 0 && int(j) != pal.transparent) continue;
    if (cls == AlphaClass::opaque && anyOpaque && pal.alpha[j] != 255) continue;
    const Quad& p = pal.point[j];
    const double d0 = v[0] - p[0], d1 = v[1] - p[1], d2 = v[2] - p[2], d3 = v[3] - p[3];
    const double d = cls == AlphaClass::opaque ? (d0 * d0 + d1 * d1) + d2 * d2
                                               : ((d0 * d0 + d1 * d1) + d2 * d2) + d3 * d3;
    if (d < best) best = d, chosen = int(j);
  }
  return chosen;
}

// Integer coordinates in a small range give many exact ties.
Palette4 RandomPalette(std::mt19937& rng, int K, int range) {
  Palette4 pal;
  std::uniform_int_distribution<int> c(0, range), a(0, 3);
  for (int j = 0; j < K; ++j) {
    const int kind = a(rng); // 0 opaque, 1..2 translucent, 3 a duplicate of an earlier entry
    Quad p{double(c(rng)), double(c(rng)), double(c(rng)), double(kind == 0 ? range : c(rng))};
    uint8_t alpha = kind == 0 ? 255 : uint8_t(1 + c(rng) % 254);
    if (kind == 3 && j > 0) p = pal.point[j / 2], alpha = pal.alpha[j / 2];
    pal.point.push_back(p);
    pal.alpha.push_back(alpha);
  }
  pal.transparent = K - 1;
  pal.point[K - 1] = {0, 0, 0, 0};
  pal.alpha[K - 1] = 0;
  return pal;
}

TEST(Map4, SortedSearchFindsWhatAPlainScanFinds) {
  std::mt19937 rng(5);
  for (int range : {4, 40, 4000})
    for (int K : {2, 3, 17, 256}) {
      const Palette4 pal = RandomPalette(rng, K, range);
      std::uniform_real_distribution<double> coord(-2, range + 2);
      std::uniform_int_distribution<int> whole(-2, range + 2), cls(0, 2);
      std::vector<Quad> points;
      std::vector<AlphaClass> classes;
      for (int i = 0; i < 2000; ++i) {
        const bool integral = i % 2 == 0;
        Quad p;
        for (double& v : p) v = integral ? double(whole(rng)) : coord(rng);
        points.push_back(p);
        classes.push_back(AlphaClass(cls(rng)));
      }
      std::vector<int32_t> entryOf(points.size());
      Nearest4(int(points.size()), points.data(), classes.data(), pal, entryOf.data());
      size_t wrong = 0;
      for (size_t i = 0; i < points.size(); ++i)
        wrong += entryOf[i] != PlainNearest(points[i], classes[i], pal);
      EXPECT_EQ(wrong, 0u) << "range " << range << ", " << K << " entries";
    }
}

TEST(Map4, DiffusionChoosesWhatAPlainScanChooses) {
  // The diffusion with the plain scan, written out: Floyd-Steinberg, no
  // error into or out of transparent pixels, none of alpha from opaque ones.
  std::mt19937 rng(11);
  const int w = 29, h = 13, K = 24;
  const Palette4 pal = RandomPalette(rng, K, 60);
  std::uniform_int_distribution<int> c(0, 60), cls(0, 2);
  std::vector<Quad> points;
  std::vector<AlphaClass> classes;
  for (int i = 0; i < 40; ++i) {
    classes.push_back(AlphaClass(cls(rng)));
    points.push_back({double(c(rng)), double(c(rng)), double(c(rng)),
                      classes.back() == AlphaClass::opaque ? 60.0 : double(c(rng))});
    if (classes.back() == AlphaClass::transparent) points.back() = Quad{0, 0, 0, 0};
  }
  std::vector<uint32_t> id(size_t(w) * h);
  for (uint32_t& v : id) v = uint32_t(rng() % points.size());
  std::vector<int32_t> index(id.size());
  Diffusion4(w, h, 0, 0.75, points.data(), classes.data(), id.data(), pal, index.data(),
             RunContext{});

  const double q = 16 / (0.75 + 0.0000001);
  std::vector<Quad> rows[2] = {std::vector<Quad>(w + 2), std::vector<Quad>(w + 2)};
  for (auto& r : rows)
    for (Quad& e : r) e = {0, 0, 0, 0};
  size_t wrong = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      const AlphaClass k = classes[id[i]];
      if (k == AlphaClass::transparent) {
        wrong += index[i] != pal.transparent;
        continue;
      }
      Quad v, e;
      for (int j = 0; j < 4; ++j) v[j] = points[id[i]][j] + rows[0][x + 1][j] / q;
      const int chosen = PlainNearest(v, k, pal);
      wrong += index[i] != chosen;
      for (int j = 0; j < 4; ++j) e[j] = v[j] - pal.point[chosen][j];
      if (k == AlphaClass::opaque) e[3] = 0;
      for (int j = 0; j < 4; ++j) {
        rows[0][x + 2][j] += 7 * e[j];
        rows[1][x][j] += 3 * e[j];
        rows[1][x + 1][j] += 5 * e[j];
        rows[1][x + 2][j] += 1 * e[j];
      }
    }
    std::swap(rows[0], rows[1]);
    for (Quad& e : rows[1]) e = {0, 0, 0, 0};
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(Map4, DiffusionIsTheSameOnAnyNumberOfThreads) {
  // Wide enough for four threads, tall enough to reuse the rows of errors;
  // every kernel, so every lag and margin.
  std::mt19937 rng(3);
  const int w = 1100, h = 61, K = 40; // rows enough to go round the ring of error rows
  const Palette4 pal = RandomPalette(rng, K, 300);
  std::uniform_int_distribution<int> c(0, 300), cls(0, 2);
  std::vector<Quad> points;
  std::vector<AlphaClass> classes;
  for (int i = 0; i < 500; ++i) {
    classes.push_back(AlphaClass(cls(rng)));
    points.push_back({double(c(rng)), double(c(rng)), double(c(rng)), double(c(rng))});
  }
  std::vector<uint32_t> id(size_t(w) * h);
  for (uint32_t& v : id) v = uint32_t(rng() % points.size());
  for (int dither : {0, 1, 2, 3}) {
    std::vector<int32_t> one(id.size()), many(id.size());
    RunContext ctx;
    Diffusion4(w, h, dither, 1.0, points.data(), classes.data(), id.data(), pal, one.data(), ctx);
    for (int threads : {2, 4, 7}) {
      ctx.threads = threads;
      Diffusion4(w, h, dither, 1.0, points.data(), classes.data(), id.data(), pal, many.data(),
                 ctx);
      EXPECT_TRUE(one == many) << "kernel " << dither << ", " << threads << " threads";
    }
  }
}

} // namespace
