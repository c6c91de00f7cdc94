// PSNR, mean CIEDE2000 and colour count of an output image against its input.
#include "quality/quality.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "color/ciede2000.h"
#include "common/console.h"
#include "common/parallel.h"

namespace {

// Pixels per partial sum. The partial sums are added in image order, so the
// mean is the same for every thread count.
constexpr int kChunk = 1 << 16;

uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | b; }

// Memories of recent colour differences (4-way, one cache line per set) and
// Lab values (2-way). They only spare recomputing pure functions, so a hit
// gives the very bits a fresh computation would. Photographs repeat colour
// pairs a lot; what misses is mostly an input colour not seen before.
class DifferenceCache {
 public:
  DifferenceCache() : pairs_(size_t(1) << kPairBits), labs_(size_t(1) << kLabBits) {}

  // Asks the memory system early for the set a later lookup will read.
  void Prefetch(uint32_t in, uint32_t out) const { __builtin_prefetch(&pairs_[PairSlot(in, out)]); }

  double Difference(uint32_t in, uint32_t out) {
    const uint64_t key = uint64_t(in) << 24 | out;
    PairSet& set = pairs_[PairSlot(in, out)];
    for (int w = 0; w < 4; ++w)
      if (set.key[w] == key) return set.de[w];
    for (int w = 3; w > 0; --w) {
      set.key[w] = set.key[w - 1];
      set.de[w] = set.de[w - 1];
    }
    set.key[0] = key;
    set.de[0] = CIEDE2000(LabOf(in), LabOf(out));
    return set.de[0];
  }

 private:
  static constexpr int kPairBits = 16; // 4 MB: misses come close to the distinct pairs
  static constexpr int kLabBits = 10;  // the output colours and a few recent inputs

  // No 24-bit colour or pair of them has an all-ones key.
  struct alignas(64) PairSet {
    uint64_t key[4] = {~0ull, ~0ull, ~0ull, ~0ull};
    double de[4];
  };
  struct alignas(64) LabSet {
    uint32_t key[2] = {~0u, ~0u};
    Lab lab[2];
  };

  static size_t PairSlot(uint32_t in, uint32_t out) {
    const uint64_t key = uint64_t(in) << 24 | out;
    return (key * 0x9E3779B97F4A7C15ull) >> (64 - kPairBits);
  }

  Lab LabOf(uint32_t rgb) {
    LabSet& set = labs_[(rgb * 0x9E3779B1u) >> (32 - kLabBits)];
    if (set.key[0] == rgb) return set.lab[0];
    if (set.key[1] == rgb) return set.lab[1];
    set.key[1] = set.key[0];
    set.lab[1] = set.lab[0];
    set.key[0] = rgb;
    set.lab[0] = SrgbToLab(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
    return set.lab[0];
  }

  std::vector<PairSet> pairs_;
  std::vector<LabSet> labs_;
};

struct Images {
  const uint8_t *R0, *G0, *B0, *R1, *G1, *B1;
};

struct ChunkFigures {
  uint64_t squared_error = 0;
  double de2000_sum = 0;
};

ChunkFigures MeasureChunk(const Images& im, int begin, int end, DifferenceCache* cache) {
  ChunkFigures f;
  uint64_t last_key = ~0ull;
  double last_de = 0;
  constexpr int kAhead = 8; // pixels between a prefetch and its lookup
  for (int p = begin; p < end; ++p) {
    if (const int q = p + kAhead; q < end)
      cache->Prefetch(Rgb(im.R0[q], im.G0[q], im.B0[q]), Rgb(im.R1[q], im.G1[q], im.B1[q]));
    const int dr = im.R1[p] - im.R0[p], dg = im.G1[p] - im.G0[p], db = im.B1[p] - im.B0[p];
    f.squared_error += uint64_t(dr * dr + dg * dg + db * db);
    const uint32_t in = Rgb(im.R0[p], im.G0[p], im.B0[p]);
    const uint32_t out = Rgb(im.R1[p], im.G1[p], im.B1[p]);
    if (in == out) continue; // adds an exact 0
    const uint64_t key = uint64_t(in) << 24 | out;
    if (key != last_key) {
      last_key = key;
      last_de = cache->Difference(in, out);
    }
    f.de2000_sum += last_de;
  }
  return f;
}

int CountColours(int n, const uint8_t* R, const uint8_t* G, const uint8_t* B) {
  std::vector<uint64_t> seen((size_t(1) << 24) / 64);
  int count = 0;
  for (int p = 0; p < n; ++p) {
    const uint32_t c = Rgb(R[p], G[p], B[p]);
    const uint64_t bit = uint64_t(1) << (c & 63);
    if (!(seen[c >> 6] & bit)) {
      seen[c >> 6] |= bit;
      ++count;
    }
  }
  return count;
}

} // namespace

QualityFigures MeasureQuality(int n, const uint8_t* R0, const uint8_t* G0, const uint8_t* B0,
                              const uint8_t* R1, const uint8_t* G1, const uint8_t* B1,
                              int threads) {
  QualityFigures q;
  if (n <= 0) {
    q.psnr = std::numeric_limits<double>::infinity();
    return q;
  }
  const Images im = {R0, G0, B0, R1, G1, B1};
  const int64_t chunks = (n - 1) / kChunk + 1;
  std::vector<ChunkFigures> parts(chunks);
  // Each worker takes a run of neighbouring chunks, whose colours its cache
  // has mostly seen already.
  const int workers = int(std::min<int64_t>(ResolveThreads(threads), chunks));
  ParallelParts(workers, workers, [&](int64_t w) {
    DifferenceCache cache;
    const int first = int(chunks * w / workers), last = int(chunks * (w + 1) / workers);
    for (int c = first; c < last; ++c)
      parts[c] = MeasureChunk(im, c * kChunk, std::min(n, (c + 1) * kChunk), &cache);
  });

  uint64_t squared_error = 0;
  double de2000_sum = 0;
  for (const ChunkFigures& f : parts) {
    squared_error += f.squared_error;
    de2000_sum += f.de2000_sum;
  }
  const double mse = double(squared_error) / (3.0 * n);
  q.psnr = squared_error == 0 ? std::numeric_limits<double>::infinity()
                              : 10 * std::log10(255.0 * 255.0 / mse);
  q.mean_de2000 = de2000_sum / n;
  q.colors = CountColours(n, R1, G1, B1);
  return q;
}

std::string QualityText(const QualityFigures& q) {
  std::string text;
  Console into;
  into.user = &text;
  into.write = [](void* user, Channel, const char* s, size_t size) {
    static_cast<std::string*>(user)->append(s, size);
  };
  if (std::isinf(q.psnr))
    Print(into, Channel::out, "PSNR inf dB");
  else
    Print(into, Channel::out, "PSNR %.2f dB", q.psnr);
  Print(into, Channel::out, ", mean CIEDE2000 %.3f, %d colour%s", q.mean_de2000, q.colors,
        q.colors == 1 ? "" : "s");
  return text;
}
