// Timings of whole quantizer runs and of their heaviest stages.
//   cmake -S . -B build -DQUORVANE_BENCH=ON && cmake --build build -j2 --target quorvane_bench
//   ./build/bench/quorvane_bench
// The images: the shipped 512x512 photograph-like sample, and the same scene
// tiled and shaded to 2048x2048 (4.2 megapixels).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "common/time_text.h"
#include "core/control_data.h"
#include "core/quantize.h"
#include "formats/bmp.h"

namespace {

const BmpImage& photo() {
  static BmpImage img = [] {
    BmpImage i;
    bmp_read(QUORVANE_SOURCE_DIR "/samples/photo512.bmp", &i);
    return i;
  }();
  return img;
}

// Four shaded copies in each direction, so that colours do not simply repeat.
const BmpImage& large() {
  static BmpImage img = [] {
    const BmpImage& p = photo();
    BmpImage i;
    i.hsize = 4 * p.hsize;
    i.vsize = 4 * p.vsize;
    size_t n = size_t(i.hsize) * i.vsize;
    i.R.resize(n);
    i.G.resize(n);
    i.B.resize(n);
    for (int y = 0; y < i.vsize; ++y)
      for (int x = 0; x < i.hsize; ++x) {
        size_t s = size_t(y % p.vsize) * p.hsize + x % p.hsize, d = size_t(y) * i.hsize + x;
        int shade = (x / p.hsize) * 7 + (y / p.vsize) * 5;
        i.R[d] = uint8_t(std::min(255, p.R[s] + shade));
        i.G[d] = uint8_t(std::max(0, p.G[s] - shade / 2));
        i.B[d] = uint8_t(std::min(255, p.B[s] + shade / 3));
      }
    return i;
  }();
  return img;
}

void Quantize(benchmark::State& state, const BmpImage& src, std::vector<std::string> opts) {
  opts.insert(opts.begin(), {"quorvane", "-i", "x", "-o", "y"});
  std::vector<char*> argv;
  for (auto& o : opts) argv.push_back(o.data());
  const RunContext ctx; // the lines of a run are not timed
  control_data cd;
  set_defaults(&cd);
  option_set(int(argv.size()), argv.data(), &cd, ctx.console);
  const int n = src.hsize * src.vsize;
  std::vector<int32_t> index(n);
  std::vector<uint8_t> palR(cd.irosuu), palG(cd.irosuu), palB(cd.irosuu);
  char kmStart[kTimeTextSize], kmEnd[kTimeTextSize];
  for (auto _ : state) {
    BmpImage img = src; // the quantizer changes the planes in place
    RunMedianCut(cd, {img.hsize, img.vsize, img.R.data(), img.G.data(), img.B.data()},
                 {index.data(), palR.data(), palG.data(), palB.data(), kmStart, kmEnd}, 0, ctx);
  }
  state.counters["Mpixel/s"] =
      benchmark::Counter(double(n) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_Default512(benchmark::State& s) { Quantize(s, photo(), {}); }
void BM_Default4M(benchmark::State& s) { Quantize(s, large(), {}); }
void BM_Nearest4M(benchmark::State& s) { Quantize(s, large(), {"-edon", "0"}); }
void BM_RgbDiffusion4M(benchmark::State& s) { Quantize(s, large(), {"-edon", "1"}); }
void BM_Lab4M(benchmark::State& s) { Quantize(s, large(), {"-cs", "1", "-ygamma", "1"}); }
void BM_Otsu4M(benchmark::State& s) { Quantize(s, large(), {"-omh", "0"}); }
void BM_Colours32_4M(benchmark::State& s) { Quantize(s, large(), {"-irosuu", "32"}); }
void BM_KMeans512(benchmark::State& s) { Quantize(s, photo(), {"-kmon", "1"}); }

BENCHMARK(BM_Default512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Default4M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nearest4M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RgbDiffusion4M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lab4M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Otsu4M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Colours32_4M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KMeans512)->Unit(benchmark::kMillisecond);

} // namespace
