// Timings of the stages that turn byte planes into boxes: the colour
// numbering with the forward transform, and the split loop, on the
// photograph of bench_photo.h.
//   ./build/bench/quorvane_bench_cut [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_photo.h"
#include "color/colours.h"
#include "common/labels.h"
#include "cut/split.h"
#include "cut/thresholds.h"
#include "formats/bmp.h"

namespace {

struct Colours {
  std::vector<uint32_t> id;
  std::vector<ColourW> table;
};

// The default working space: YUV with gammas 1.1, turned by 5 degrees,
// scaled by 7.5, 3 and 4.
Colours Numbered() {
  const BmpImage& p = bench::Photo();
  Colours c;
  const int n = p.hsize * p.vsize;
  c.id.resize(n);
  c.table = WorkingColours(n, p.R.data(), p.G.data(), p.B.data(), c.id.data(), 3, 1.1, 1.1, 1.1,
                           1.1, 0.001, 5 * 0.017453292519943295, 4, 7.5, 3, 1);
  return c;
}

void BM_WorkingColours(benchmark::State& state) {
  bench::Photo();
  for (auto _ : state) benchmark::DoNotOptimize(Numbered());
  state.counters["Mpixel/s"] = benchmark::Counter(
      double(bench::Photo().hsize) * bench::Photo().vsize * state.iterations() / 1e6,
      benchmark::Counter::kIsRate);
}

// The colour numbering alone of the photograph's first state.range(0)
// pixels: by the bitmap (state.range(1) 0) on state.range(2) threads, or by
// the sort (1), which is where NumberColours switches from one to the other.
void BM_NumberColours(benchmark::State& state) {
  const BmpImage& p = bench::Photo();
  const int n = static_cast<int>(std::min<int64_t>(state.range(0), int64_t{p.hsize} * p.vsize));
  std::vector<uint32_t> id(n);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        state.range(1) == 0
            ? NumberColoursByBitmap(n, p.R.data(), p.G.data(), p.B.data(), id.data(),
                                    static_cast<int>(state.range(2)))
            : NumberColoursBySort(n, p.R.data(), p.G.data(), p.B.data(), id.data()));
  state.counters["Mpixel/s"] =
      benchmark::Counter(double(n) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// The split loop into state.range(0) boxes with threshold method
// state.range(1) and box rule state.range(2), every pixel taking part, on
// state.range(3) threads; the colours numbered as the program numbers them.
void BM_SplitLoop(benchmark::State& state) {
  static const Colours c = Numbered();
  const int n = static_cast<int>(c.id.size());
  const int irosuu = static_cast<int>(state.range(0));
  std::vector<BoxRecord> list(irosuu);
  std::vector<Triple> sums(irosuu);
  std::vector<uint32_t> scratch(n);
  RunContext ctx;
  ctx.threads = static_cast<int>(state.range(3));
  for (auto _ : state) {
    std::vector<int16_t> labels(n, kLabelKept);
    int nonEdge = 0;
    SplitLoop(n, c.table.data(), static_cast<int>(c.table.size()), nullptr, c.id.data(),
              labels.data(), 0, nullptr, irosuu, static_cast<int>(state.range(1)),
              static_cast<int>(state.range(2)), 2.0, 1.0, 1.0, 6, list.data(), sums.data(),
              &nonEdge, scratch.data(), ctx);
  }
  state.counters["Mpixel/s"] =
      benchmark::Counter(double(n) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// Pixel counts of the colours of a box of a 20-megapixel photograph, as its
// cuts meet them: a third of them 1 to 4 pixels, a tenth past 120, some past
// 1000.
uint32_t LargePhotoCount(std::mt19937& rng) {
  const uint32_t r = rng() % 1000;
  auto between = [&rng](uint32_t lo, uint32_t hi) { return lo + rng() % (hi - lo + 1); };
  if (r < 356) return between(1, 4);
  if (r < 636) return between(5, 20);
  if (r < 797) return between(21, 60);
  if (r < 871) return between(61, 120);
  if (r < 984) return between(121, 1000);
  return between(1001, 4000);
}

// ohtsu2 (omh 4) on one box of state.range(0) colours, each with its own
// projection, with pixel counts as a photograph's colours have them: with
// state.range(1) 0 as in a small image (most 1 to 3, a few dozen now and
// then), the threshold of every cut of a small image; with 1 as in a
// 20-megapixel photograph.
void BM_Ohtsu2(benchmark::State& state) {
  const int d = static_cast<int>(state.range(0));
  std::mt19937 rng(3);
  std::normal_distribution<double> g(0, 40);
  std::vector<double> x(d), y(d), z(d);
  std::vector<uint32_t> count(d), colour(d), run;
  for (int k = 0; k < d; ++k) {
    x[k] = g(rng), y[k] = g(rng) / 3, z[k] = g(rng) / 4;
    const uint32_t r = rng() % 100;
    if (state.range(1) == 1)
      count[k] = LargePhotoCount(rng);
    else
      count[k] = r < 59 ? 1 : r < 76 ? 2 : r < 84 ? 3 : 4 + (rng() % 37) * (rng() % 37) / 36;
    colour[k] = static_cast<uint32_t>(k);
    run.insert(run.end(), count[k], static_cast<uint32_t>(k));
  }
  std::vector<int32_t> mark(d);
  std::vector<ColourPoint> pts(2 * d);
  std::vector<ScatterPoint> points(d);
  std::vector<uint32_t> pixelScratch(run.size());
  const BoxPoints box{d,
                      x.data(),
                      y.data(),
                      z.data(),
                      colour.data(),
                      count.data(),
                      static_cast<int>(run.size()),
                      run.data(),
                      mark.data(),
                      pts.data(),
                      points.data(),
                      pixelScratch.data()};
  Ohtsu2Scratch scratch;
  for (auto _ : state) benchmark::DoNotOptimize(ohtsu2(box, 4, scratch));
  state.counters["colours/s"] =
      benchmark::Counter(double(d) * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Ohtsu2)->ArgsProduct({{300, 3000, 30000}, {0}})->Args({30000, 1});
BENCHMARK(BM_WorkingColours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumberColours)
    ->ArgsProduct({{1 << 16, 1 << 18, 1 << 19, 1 << 20, 1 << 21}, {0, 1}, {1}})
    ->ArgsProduct({{1 << 18, 1 << 20}, {0}, {4}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitLoop)
    ->Args({256, 4, 1, 1})
    ->Args({256, 4, 1, 2})
    ->Args({256, 4, 1, 4})
    ->Args({256, 4, 1, 8})
    ->Args({1024, 4, 1, 1})
    ->Args({256, 0, 1, 1})
    ->Args({256, 3, 1, 1})
    ->Args({256, 4, 0, 1})
    ->Args({256, 4, 4, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace
