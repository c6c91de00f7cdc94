// Timings of the edge stage and of the mappings (nearest, both diffusions
// with every kernel, the plain diffusion kernel, k-means) on a photograph
// (bench/bench_photo.h), each on 1, 2, 4 and 8 threads (the last
// argument). The palette is the working colours of 256 pixels spread over
// the image, all different: a palette that is dense where the image is, as
// a cut's is. QUORVANE_BENCH_PALETTE
// names a quantized image of the photograph (the program's output) whose
// colours are taken as the palette instead, as the run's own cut gives them.
//   ./build/bench/quorvane_bench_map [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "bench_photo.h"
#include "color/colours.h"
#include "common/jyushin_index.h"
#include "common/labels.h"
#include "edge/edge_stage.h"
#include "map/diffusion.h"
#include "map/kmeans.h"
#include "map/nearest.h"
#include "map/palette_search.h"

namespace {

constexpr int kPalette = 256;

struct Mapped {
  std::vector<uint32_t> id;
  std::vector<ColourW> colours;
  std::vector<double> pal[3];
  std::vector<uint8_t> rgb[3];
  std::vector<JYUSHIN_INDEX<double>> records;
};

// The distinct colours of the image at path, in ascending RGB order, as the
// palette of d. A sampled palette asks the search for half as many
// candidates again as a cut's, so a cut's figures need the run's own.
bool TakePalette(const char* path, Mapped* d) {
  BmpImage quantized;
  if (bmp_read(path, &quantized).status != BmpStatus::ok) return false;
  std::set<uint32_t> seen;
  const size_t m = size_t(quantized.hsize) * quantized.vsize;
  for (size_t i = 0; i < m; ++i)
    seen.insert(uint32_t(quantized.R[i]) << 16 | uint32_t(quantized.G[i]) << 8 | quantized.B[i]);
  std::vector<uint8_t> rgb[3];
  for (uint32_t c : seen)
    for (int a = 0; a < 3; ++a) rgb[a].push_back(uint8_t(c >> (16 - 8 * a)));
  const int k = int(seen.size());
  std::vector<uint32_t> id(k);
  const std::vector<ColourW> w =
      WorkingColours(k, rgb[0].data(), rgb[1].data(), rgb[2].data(), id.data(), 3, 1.1, 1.1, 1.1,
                     1.1, 0.001, 5 * 0.017453292519943295, 4, 7.5, 3);
  for (int j = 0; j < k; ++j) {
    const ColourW& c = w[id[j]];
    d->pal[0].push_back(c.w1), d->pal[1].push_back(c.w2), d->pal[2].push_back(c.w3);
    for (int a = 0; a < 3; ++a) d->rgb[a].push_back(rgb[a][j]);
    d->records.push_back({c.w1, c.w2, c.w3, j});
  }
  return k > 0;
}

// The default working space: YUV with gammas 1.1, turned by 5 degrees,
// scaled by 7.5, 3 and 4.
const Mapped& Data() {
  static const Mapped m = [] {
    const BmpImage& p = bench::Photo();
    const int n = p.hsize * p.vsize;
    Mapped d;
    d.id.resize(n);
    d.colours = WorkingColours(n, p.R.data(), p.G.data(), p.B.data(), d.id.data(), 3, 1.1, 1.1, 1.1,
                               1.1, 0.001, 5 * 0.017453292519943295, 4, 7.5, 3);
    if (const char* path = std::getenv("QUORVANE_BENCH_PALETTE"))
      if (TakePalette(path, &d)) return d;
    std::vector<bool> taken(d.colours.size());
    for (int k = 0; k < kPalette; ++k) {
      // Distinct colours: a repeated entry would stay empty and be drawn
      // anew by k-means again and again.
      size_t i = (static_cast<size_t>(n) / kPalette) * k;
      while (taken[d.id[i]]) ++i;
      taken[d.id[i]] = true;
      const ColourW& c = d.colours[d.id[i]];
      d.pal[0].push_back(c.w1), d.pal[1].push_back(c.w2), d.pal[2].push_back(c.w3);
      d.rgb[0].push_back(p.R[i]), d.rgb[1].push_back(p.G[i]), d.rgb[2].push_back(p.B[i]);
      d.records.push_back({c.w1, c.w2, c.w3, k});
    }
    return d;
  }();
  return m;
}

RunContext Threads(const benchmark::State& state, int arg) {
  RunContext ctx;
  ctx.threads = static_cast<int>(state.range(arg));
  return ctx;
}

void Rate(benchmark::State& state) {
  const BmpImage& p = bench::Photo();
  state.counters["Mpixel/s"] = benchmark::Counter(
      double(p.hsize) * p.vsize * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// Edge mode state.range(0).
void BM_EdgeDetect(benchmark::State& state) {
  const BmpImage& p = bench::Photo();
  const size_t n = size_t(p.hsize) * p.vsize;
  std::vector<int16_t> labels(n);
  std::vector<double> likeness(n);
  for (auto _ : state)
    EdgeDetect(p.hsize, p.vsize, p.R.data(), p.G.data(), p.B.data(), int(state.range(0)), 20,
               labels.data(), likeness.data(), int(state.range(1)));
  Rate(state);
}

void BM_Nearest(benchmark::State& state) {
  const Mapped& d = Data();
  const int n = int(d.id.size());
  std::vector<int32_t> index(n);
  const RunContext ctx = Threads(state, 0);
  for (auto _ : state)
    Dithering(n, d.colours.data(), int(d.colours.size()), d.id.data(), int(d.pal[0].size()),
              d.pal[0].data(), d.pal[1].data(), d.pal[2].data(), index.data(), ctx);
  Rate(state);
}

// Kernel state.range(0).
void BM_DiffusionWorking(benchmark::State& state) {
  const BmpImage& p = bench::Photo();
  const Mapped& d = Data();
  std::vector<int32_t> index(d.id.size());
  const RunContext ctx = Threads(state, 1);
  for (auto _ : state)
    Dithering2(p.hsize, p.vsize, int(state.range(0)), 0.75, d.colours.data(), d.id.data(),
               int(d.records.size()), d.records.data(), index.data(), ctx);
  Rate(state);
}

// The working-space diffusion with the plain kernel, as on a processor
// without AVX2: kernel state.range(0).
void BM_DiffusionPlain(benchmark::State& state) {
  const bool before = AllowWideDiffusion(false);
  BM_DiffusionWorking(state);
  AllowWideDiffusion(before);
}

void BM_DiffusionRgb(benchmark::State& state) {
  const BmpImage& p = bench::Photo();
  const Mapped& d = Data();
  std::vector<int32_t> index(d.id.size());
  const RunContext ctx = Threads(state, 1);
  for (auto _ : state)
    Dithering1(p.hsize, p.vsize, int(state.range(0)), 0.75, p.R.data(), p.G.data(), p.B.data(),
               int(d.rgb[0].size()), d.rgb[0].data(), d.rgb[1].data(), d.rgb[2].data(),
               index.data(), ctx);
  Rate(state);
}

// The preparation of the palette search for state.range(0) queries on
// state.range(1) threads: with or without a grid, whichever the count asks
// for; on one thread the grid's cells are left to its queries.
void BM_PaletteSearchBuild(benchmark::State& state) {
  const Mapped& d = Data();
  PaletteSearch search;
  for (auto _ : state)
    BuildPaletteSearch(&search, int(d.pal[0].size()), d.pal[0].data(), d.pal[1].data(),
                       d.pal[2].data(), state.range(0), int(state.range(1)));
  state.counters["cells"] = double(search.lists.size());
}

// The whole refinement, to its end, from the sampled palette.
void BM_KMeans(benchmark::State& state) {
  const Mapped& d = Data();
  const int n = int(d.id.size());
  const std::vector<int16_t> labels(n, kLabelKept);
  std::vector<int32_t> index(n);
  RunContext ctx = Threads(state, 0);
  int64_t iterations = 0;
  ctx.progress_user = &iterations;
  ctx.progress = [](void* user, ProgressStage, int64_t done, int64_t) {
    *static_cast<int64_t*>(user) = done;
    return true;
  };
  for (auto _ : state) {
    std::vector<double> pal[3] = {d.pal[0], d.pal[1], d.pal[2]};
    char start[32], end[32];
    KMeans(n, d.colours.data(), int(d.colours.size()), d.id.data(), labels.data(),
           int(d.pal[0].size()), pal[0].data(), pal[1].data(), pal[2].data(), index.data(), 4, 7.5,
           3, start, end, ctx);
  }
  Rate(state);
  state.counters["iterations"] = double(iterations);
}

void OnThreads(benchmark::internal::Benchmark* b, std::vector<int64_t> first) {
  for (int64_t threads : {1, 2, 4, 8}) {
    std::vector<int64_t> args = first;
    args.push_back(threads);
    b->Args(args);
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_EdgeDetect)->Apply([](auto* b) {
  for (int64_t mode : {6, 3, 4}) OnThreads(b, {mode});
});
BENCHMARK(BM_Nearest)->Apply([](auto* b) { OnThreads(b, {}); });
BENCHMARK(BM_DiffusionWorking)->Apply([](auto* b) {
  for (int64_t kernel : {0, 1, 2, 3}) OnThreads(b, {kernel});
});
BENCHMARK(BM_PaletteSearchBuild)
    ->ArgsProduct({{1 << 16, 1 << 18, 1 << 20, 1 << 22}, {1, 2}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_DiffusionPlain)->Apply([](auto* b) { OnThreads(b, {0}); });
BENCHMARK(BM_DiffusionRgb)->Apply([](auto* b) { OnThreads(b, {0}); });
BENCHMARK(BM_KMeans)->Apply([](auto* b) { OnThreads(b, {}); }) -> Iterations(1);

} // namespace
