// Colour numbering through a bitmap of all 2^24 colours (2 MB): mark every
// pixel's colour; a colour's rank is then the count of marked colours below
// it (a prefix count per 64-bit word plus the bits below it in its word), and
// a table by rank gives the number handed out at the colour's first pixel.
#include "color/colours.h"

#include <algorithm>
#include <memory>

#include "color/transform.h"

namespace {

constexpr int kWords = (1 << 24) / 64;
constexpr uint32_t kUnnumbered = 0xFFFFFFFFu;

// Bit count without the POPCNT instruction, which the baseline x86-64 target
// lacks (the builtin would call a library routine).
inline uint32_t BitCount(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<uint32_t>((x * 0x0101010101010101ull) >> 56);
}

} // namespace

std::vector<uint32_t> NumberColours(int n, const uint8_t* R, const uint8_t* G, const uint8_t* B,
                                    uint32_t* id) {
  std::unique_ptr<uint64_t[]> bits(new uint64_t[kWords]());
  for (int i = 0; i < n; ++i) {
    uint32_t key = ColourKey(R[i], G[i], B[i]);
    bits[key >> 6] |= uint64_t{1} << (key & 63);
  }
  std::unique_ptr<uint32_t[]> below(new uint32_t[kWords]);
  uint32_t count = 0;
  for (int w = 0; w < kWords; ++w) {
    below[w] = count;
    count += BitCount(bits[w]);
  }
  // Ranks first, then numbers in pixel order. The second pass is the only
  // one whose order matters; it asks ahead for the table entries it will
  // read and takes no branch on them, so that its reads overlap.
  for (int i = 0; i < n; ++i) {
    const uint32_t key = ColourKey(R[i], G[i], B[i]);
    const uint64_t lower = bits[key >> 6] & ((uint64_t{1} << (key & 63)) - 1);
    id[i] = below[key >> 6] + BitCount(lower);
  }
  std::vector<uint32_t> keys(count + 1); // one spare for the stores that find a number
  std::unique_ptr<uint32_t[]> number(new uint32_t[count]);
  std::fill(number.get(), number.get() + count, kUnnumbered);
  constexpr int kAhead = 32;
  uint32_t next = 0;
  for (int i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(&number[id[i + kAhead]]);
    const uint32_t rank = id[i], k = number[rank];
    const uint32_t fresh = k == kUnnumbered;
    keys[next] = ColourKey(R[i], G[i], B[i]);
    const uint32_t mine = fresh ? next : k;
    number[rank] = mine;
    id[i] = mine;
    next += fresh;
  }
  keys.resize(count);
  return keys;
}

std::vector<ColourW> WorkingColours(int n, const uint8_t* R, const uint8_t* G, const uint8_t* B,
                                    uint32_t* id, int cs, double rgamma, double gamma,
                                    double bgamma, double ygamma, double a, double theta, double r,
                                    double g, double b) {
  const std::vector<uint32_t> keys = NumberColours(n, R, G, B, id);
  const int d = static_cast<int>(keys.size());
  std::vector<ColourW> out(d);
  // In chunks, so that the transform's planes stay small next to the table
  // (and its per-call tables of 256 entries cost little).
  constexpr int kChunk = 1 << 16;
  std::vector<uint8_t> cr(kChunk), cg(kChunk), cb(kChunk);
  std::vector<double> w1(kChunk), w2(kChunk), w3(kChunk);
  for (int from = 0; from < d; from += kChunk) {
    const int m = std::min(kChunk, d - from);
    for (int k = 0; k < m; ++k) {
      const uint32_t key = keys[from + k];
      cr[k] = static_cast<uint8_t>(key >> 16);
      cg[k] = static_cast<uint8_t>(key >> 8);
      cb[k] = static_cast<uint8_t>(key);
    }
    ForwardTransform(m, cr.data(), cg.data(), cb.data(), w1.data(), w2.data(), w3.data(), cs,
                     rgamma, gamma, bgamma, ygamma, a, theta, r, g, b);
    for (int k = 0; k < m; ++k) out[from + k] = {w1[k], w2[k], w3[k]};
  }
  return out;
}
