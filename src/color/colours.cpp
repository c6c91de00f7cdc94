// Colour numbering through a bitmap of all 2^24 colours (2 MB): mark every
// pixel's colour, then a colour's number is the count of marked colours
// below it (a prefix count per 64-bit word plus the bits below it in its word).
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
  std::vector<uint32_t> keys;
  keys.reserve(count);
  for (int w = 0; w < kWords; ++w)
    for (uint64_t b = bits[w]; b != 0; b &= b - 1)
      keys.push_back(static_cast<uint32_t>(w) << 6 | static_cast<uint32_t>(__builtin_ctzll(b)));
  for (int i = 0; i < n; ++i) {
    uint32_t key = ColourKey(R[i], G[i], B[i]);
    uint64_t lower = bits[key >> 6] & ((uint64_t{1} << (key & 63)) - 1);
    id[i] = below[key >> 6] + BitCount(lower);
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
