// Colour numbering through a bitmap of all 2^24 colours (2 MB), indexed by
// the colour's Z-order code: mark every pixel's colour, then a colour's
// number is the count of marked colours below it (a prefix count per 64-bit
// word plus the bits below it in its word).
#include "color/colours.h"

#include <memory>

#include "color/transform.h"

namespace {

constexpr int kWords = (1 << 24) / 64;

// Bit count without the POPCNT instruction, which the baseline x86-64 target
// lacks (the builtin would call a library routine).
inline uint32_t BitCount(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<uint32_t>((x * 0x0101010101010101ull) >> 56);
}

// Bit i of a byte at bit 3i.
struct Spread {
  uint32_t of[256];
  constexpr Spread() : of() {
    for (int v = 0; v < 256; ++v)
      for (int i = 0; i < 8; ++i) of[v] |= static_cast<uint32_t>((v >> i) & 1) << (3 * i);
  }
};
constexpr Spread kSpread;

inline uint32_t Code(uint8_t r, uint8_t g, uint8_t b) {
  return kSpread.of[r] << 2 | kSpread.of[g] << 1 | kSpread.of[b];
}

// The byte whose bits are bits 0, 3, 6, ... of x.
inline uint32_t Gather(uint32_t x) {
  uint32_t v = 0;
  for (int i = 0; i < 8; ++i) v |= ((x >> (3 * i)) & 1) << i;
  return v;
}

} // namespace

uint32_t ZOrder(uint8_t r, uint8_t g, uint8_t b) { return Code(r, g, b); }

std::vector<uint32_t> NumberColours(int n, const uint8_t* R, const uint8_t* G, const uint8_t* B,
                                    uint32_t* id) {
  std::unique_ptr<uint64_t[]> bits(new uint64_t[kWords]());
  for (int i = 0; i < n; ++i) {
    uint32_t code = Code(R[i], G[i], B[i]);
    bits[code >> 6] |= uint64_t{1} << (code & 63);
  }
  std::unique_ptr<uint32_t[]> below(new uint32_t[kWords]);
  uint32_t count = 0;
  for (int w = 0; w < kWords; ++w) {
    below[w] = count;
    count += BitCount(bits[w]);
  }
  std::vector<uint32_t> keys;
  keys.reserve(count);
  for (int w = 0; w < kWords; ++w)
    for (uint64_t b = bits[w]; b != 0; b &= b - 1) {
      const uint32_t code =
          static_cast<uint32_t>(w) << 6 | static_cast<uint32_t>(__builtin_ctzll(b));
      keys.push_back(Gather(code >> 2) << 16 | Gather(code >> 1) << 8 | Gather(code));
    }
  for (int i = 0; i < n; ++i) {
    uint32_t code = Code(R[i], G[i], B[i]);
    uint64_t lower = bits[code >> 6] & ((uint64_t{1} << (code & 63)) - 1);
    id[i] = below[code >> 6] + BitCount(lower);
  }
  return keys;
}

std::vector<ColourW> WorkingColours(int n, const uint8_t* R, const uint8_t* G, const uint8_t* B,
                                    uint32_t* id, int cs, double rgamma, double gamma,
                                    double bgamma, double ygamma, double a, double theta, double r,
                                    double g, double b) {
  const std::vector<uint32_t> keys = NumberColours(n, R, G, B, id);
  const int d = static_cast<int>(keys.size());
  std::vector<uint8_t> cr(d), cg(d), cb(d);
  for (int k = 0; k < d; ++k) {
    cr[k] = static_cast<uint8_t>(keys[k] >> 16);
    cg[k] = static_cast<uint8_t>(keys[k] >> 8);
    cb[k] = static_cast<uint8_t>(keys[k]);
  }
  std::vector<double> w1(d), w2(d), w3(d);
  ForwardTransform(d, cr.data(), cg.data(), cb.data(), w1.data(), w2.data(), w3.data(), cs, rgamma,
                   gamma, bgamma, ygamma, a, theta, r, g, b);
  std::vector<ColourW> out(d);
  for (int k = 0; k < d; ++k) out[k] = {w1[k], w2[k], w3[k]};
  return out;
}
