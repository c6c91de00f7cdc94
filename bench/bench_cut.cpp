// Timings of the stages that turn byte planes into boxes: the colour
// numbering with the forward transform, and the split loop, on a
// photograph. The image is the BMP named by QUORVANE_BENCH_PHOTO, else the
// shipped 512x512 sample scaled up to 20 megapixels with noise, as
// bench/whole_run.py makes it.
//   ./build/bench/quorvane_bench_cut [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bmp/bmp.h"
#include "color/colours.h"
#include "common/labels.h"
#include "cut/split.h"

namespace {

// Noise in [-2, 2] from a small deterministic generator.
struct Noise {
  uint64_t s = 0x9E3779B97F4A7C15ull;
  int next() {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    return static_cast<int>((s >> 33) % 5) - 2;
  }
};

const BmpImage& Photo() {
  static BmpImage img = [] {
    BmpImage out;
    if (const char* path = std::getenv("QUORVANE_BENCH_PHOTO"))
      if (bmp_read(path, &out).status == BmpStatus::ok) return out;
    BmpImage src;
    bmp_read(QUORVANE_SOURCE_DIR "/samples/photo512.bmp", &src);
    const int w = 6028, h = 3391;
    out.hsize = w, out.vsize = h;
    out.R.resize(size_t(w) * h), out.G.resize(size_t(w) * h), out.B.resize(size_t(w) * h);
    Noise noise;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Bilinear scaling of the sample.
        double fx = (x + 0.5) * src.hsize / w - 0.5, fy = (y + 0.5) * src.vsize / h - 0.5;
        int x0 = std::max(0, int(fx)), y0 = std::max(0, int(fy));
        int x1 = std::min(src.hsize - 1, x0 + 1), y1 = std::min(src.vsize - 1, y0 + 1);
        double ax = std::clamp(fx - x0, 0.0, 1.0), ay = std::clamp(fy - y0, 0.0, 1.0);
        auto at = [&](const std::vector<uint8_t>& p) {
          auto v = [&](int xx, int yy) { return double(p[size_t(yy) * src.hsize + xx]); };
          double top = v(x0, y0) + (v(x1, y0) - v(x0, y0)) * ax;
          double bottom = v(x0, y1) + (v(x1, y1) - v(x0, y1)) * ax;
          int c = int(std::lround(top + (bottom - top) * ay)) + noise.next();
          return uint8_t(std::clamp(c, 0, 255));
        };
        size_t i = size_t(y) * w + x;
        out.R[i] = at(src.R), out.G[i] = at(src.G), out.B[i] = at(src.B);
      }
    return out;
  }();
  return img;
}

struct Colours {
  std::vector<uint32_t> id, order;
  std::vector<ColourW> table;
};

// The default working space: YUV with gammas 1.1, turned by 5 degrees,
// scaled by 7.5, 3 and 4.
Colours Numbered() {
  const BmpImage& p = Photo();
  Colours c;
  const int n = p.hsize * p.vsize;
  c.id.resize(n);
  c.table = WorkingColours(n, p.R.data(), p.G.data(), p.B.data(), c.id.data(), 3, 1.1, 1.1, 1.1,
                           1.1, 0.001, 5 * 0.017453292519943295, 4, 7.5, 3, 1, &c.order);
  return c;
}

void BM_WorkingColours(benchmark::State& state) {
  Photo();
  for (auto _ : state) benchmark::DoNotOptimize(Numbered());
  state.counters["Mpixel/s"] =
      benchmark::Counter(double(Photo().hsize) * Photo().vsize * state.iterations() / 1e6,
                         benchmark::Counter::kIsRate);
}

// The split loop into state.range(0) boxes with threshold method
// state.range(1) and box rule state.range(2), every pixel taking part, on
// state.range(3) threads.
void BM_SplitLoop(benchmark::State& state) {
  static const Colours c = Numbered();
  const int n = static_cast<int>(c.id.size());
  const int irosuu = static_cast<int>(state.range(0));
  std::vector<BoxRecord> list(irosuu);
  std::vector<Triple> sums(irosuu);
  std::vector<uint32_t> room(n);
  RunContext ctx;
  ctx.threads = static_cast<int>(state.range(3));
  for (auto _ : state) {
    std::vector<int16_t> labels(n, kLabelKept);
    int nonEdge = 0;
    SplitLoop(n, c.table.data(), static_cast<int>(c.table.size()), c.order.data(), c.id.data(),
              labels.data(), 0, nullptr, irosuu, static_cast<int>(state.range(1)),
              static_cast<int>(state.range(2)), 2.0, 1.0, 1.0, 6, list.data(), sums.data(),
              &nonEdge, room.data(), ctx);
  }
  state.counters["Mpixel/s"] =
      benchmark::Counter(double(n) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_WorkingColours)->Unit(benchmark::kMillisecond);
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
