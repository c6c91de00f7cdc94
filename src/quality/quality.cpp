// PSNR, mean CIEDE2000 and colour count of an output image against its input.
#include "quality/quality.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "common/console.h"
#include "quality/ciede2000.h"

namespace {

// Pixels per partial sum. The partial sums are added in image order, so the
// mean is the same for every thread count.
constexpr int kChunk = 1 << 16;

uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | b; }

// Direct-mapped memories of recent Lab values and colour differences. They
// only spare recomputing a pure function, so a hit gives the very bits a
// fresh computation would; photographs repeat colours and colour pairs a lot.
class DifferenceCache {
 public:
  DifferenceCache()
      : lab_key_(kSlots, kNoColour), lab_(kSlots), pair_key_(kSlots, kNoPair), pair_(kSlots) {}

  double Difference(uint32_t in, uint32_t out) {
    const uint64_t key = uint64_t(in) << 24 | out;
    const size_t slot = (key * 0x9E3779B97F4A7C15ull) >> (64 - kBits);
    if (pair_key_[slot] != key) {
      pair_key_[slot] = key;
      const Lab x = LabOf(in); // a copy: the next lookup may take the same slot
      pair_[slot] = CIEDE2000(x, LabOf(out));
    }
    return pair_[slot];
  }

 private:
  static constexpr int kBits = 16;
  static constexpr size_t kSlots = size_t(1) << kBits;
  static constexpr uint32_t kNoColour = ~0u; // no 24-bit colour has this key
  static constexpr uint64_t kNoPair = ~0ull;

  Lab LabOf(uint32_t rgb) {
    const size_t slot = (rgb * 0x9E3779B1u) >> (32 - kBits);
    if (lab_key_[slot] != rgb) {
      lab_key_[slot] = rgb;
      lab_[slot] = SrgbToLab(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
    }
    return lab_[slot];
  }

  std::vector<uint32_t> lab_key_;
  std::vector<Lab> lab_;
  std::vector<uint64_t> pair_key_;
  std::vector<double> pair_;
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
  for (int p = begin; p < end; ++p) {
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
  const int chunks = (n - 1) / kChunk + 1;
  std::vector<ChunkFigures> parts(chunks);
  std::atomic<int> next{0};
  auto work = [&] {
    DifferenceCache cache;
    for (int c; (c = next.fetch_add(1)) < chunks;)
      parts[c] = MeasureChunk(im, c * kChunk, std::min(n, (c + 1) * kChunk), &cache);
  };
  const int helpers = std::clamp(threads, 1, chunks) - 1;
  std::vector<std::thread> pool;
  for (int t = 0; t < helpers; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();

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
