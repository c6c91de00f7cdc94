// Colour numbering by the colour's Z-order code (the bits of R, G and B
// interleaved, so that colours close in all three channels get close codes);
// a colour's number is the count of distinct codes below its own.
//
// A small image sorts its pixels by the code's high half into buckets, then
// numbers each bucket's colours through a bitmap of their low halves that
// stays in the first-level cache.
//
// A large one marks a bitmap of all 2^24 colours (2 MB): a colour's number
// is then the count of marked colours below it (a prefix count per 64-bit
// word plus the bits below it in its word). On several threads the pixels
// are split into ranges; marking and numbering are per pixel, and a mark sets
// a bit that is set whatever the order, so the numbers are those of one
// thread.
#include "color/colours.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "color/transform.h"
#include "common/parallel.h"

namespace {

constexpr int kWords = (1 << 24) / 64;
// Pixels per range of the per-pixel passes.
constexpr int64_t kGrain = 1 << 16;
// Bitmap words per range of the passes over the bitmap.
constexpr int64_t kWordGrain = 1 << 13;
// From this many pixels on, each thread marks a bitmap of its own (2 MB).
constexpr int64_t kOwnBitmapPixels = int64_t{1} << 22;

std::atomic<bool> plainBitCount{false};

// Bit count without the POPCNT instruction, which the baseline x86-64 target
// lacks (the builtin would call a library routine).
inline uint32_t BitCount(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<uint32_t>((x * 0x0101010101010101ull) >> 56);
}

// The bit count by the processor's instruction where it has one (chosen at
// run time), else by BitCount: the same counts.
template <bool kInstruction>
[[gnu::always_inline]] inline uint32_t CountBits(uint64_t x) {
  if constexpr (kInstruction)
    return static_cast<uint32_t>(__builtin_popcountll(x));
  else
    return BitCount(x);
}

bool HasPopcount() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has = __builtin_cpu_supports("popcnt");
  return has;
#else
  return false;
#endif
}

#if defined(__x86_64__) || defined(__i386__)
#define QUORVANE_POPCNT __attribute__((target("popcnt")))
#else
#define QUORVANE_POPCNT
#endif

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

inline uint32_t KeyOfCode(uint32_t code) {
  return Gather(code >> 2) << 16 | Gather(code >> 1) << 8 | Gather(code);
}

// The sorting numbering splits a code into halves of 12 bits: the high
// half holds bits 4..7 of every channel, the low half bits 0..3.
constexpr int kHalfBits = 12;
constexpr int kHalves = 1 << kHalfBits;
constexpr uint32_t kLowMask = kHalves - 1;
// A pixel's index fits beside the low half of its code in 32 bits.
static_assert(kSortNumberingPixels <= (int64_t{1} << (32 - kHalfBits)));

// The key bits of a half code: bits 0..3 of R, G and B at 16, 8 and 0.
struct Unspread {
  uint32_t of[kHalves];
  constexpr Unspread() : of() {
    for (uint32_t x = 0; x < kHalves; ++x)
      for (int i = 0; i < 4; ++i)
        of[x] |= ((x >> (3 * i + 2)) & 1) << (16 + i) | ((x >> (3 * i + 1)) & 1) << (8 + i) |
                 ((x >> (3 * i)) & 1) << i;
  }
};
constexpr Unspread kUnspread;

// The bitmap's prefix counts: below[w] is the number of marks in words
// before w. Returns the number of marks.
template <bool kInstruction>
[[gnu::always_inline]] inline uint32_t PrefixCounts(const uint64_t* bits, uint32_t* below) {
  uint32_t count = 0;
  for (int w = 0; w < kWords; ++w) {
    below[w] = count;
    count += CountBits<kInstruction>(bits[w]);
  }
  return count;
}

// Whether pixel i has the colour of pixel i - 1.
inline bool SameAsBefore(const uint8_t* R, const uint8_t* G, const uint8_t* B, int64_t i) {
  return R[i] == R[i - 1] && G[i] == G[i - 1] && B[i] == B[i - 1];
}

// Whether most pixels have the colour of the one before them, in windows
// spread over the image: in drawings and flat areas skipping such pixels
// saves both passes most of their work, on a branch the predictor guesses;
// in a photograph it guesses wrong about as often as right, and working
// every pixel out costs less. Either way the numbers are the same.
bool MostlyRuns(int n, const uint8_t* R, const uint8_t* G, const uint8_t* B) {
  constexpr int kWindows = 16;
  constexpr int64_t kWindow = 4096;
  int64_t equal = 0, seen = 0;
  for (int w = 0; w < kWindows; ++w) {
    const int64_t start = int64_t{n} * w / kWindows, end = std::min<int64_t>(n, start + kWindow);
    for (int64_t i = start + 1; i < end; ++i, ++seen) equal += SameAsBefore(R, G, B, i);
  }
  return 4 * equal >= 3 * seen;
}

// The colour numbers of pixels begin..end-1 from the marked bitmap; with
// kRuns one of the same colour as the one before it takes that one's.
template <bool kInstruction, bool kRuns>
[[gnu::always_inline]] inline void NumberPixels(int64_t begin, int64_t end, const uint8_t* R,
                                                const uint8_t* G, const uint8_t* B,
                                                const uint64_t* bits, const uint32_t* below,
                                                uint32_t* id) {
  for (int64_t i = begin; i < end; ++i) {
    if (kRuns && i > begin && SameAsBefore(R, G, B, i)) {
      id[i] = id[i - 1];
      continue;
    }
    const uint32_t code = Code(R[i], G[i], B[i]);
    const uint64_t lower = bits[code >> 6] & ((uint64_t{1} << (code & 63)) - 1);
    id[i] = below[code >> 6] + CountBits<kInstruction>(lower);
  }
}

QUORVANE_POPCNT uint32_t PrefixCountsFast(const uint64_t* bits, uint32_t* below) {
  return PrefixCounts<true>(bits, below);
}
uint32_t PrefixCountsPlain(const uint64_t* bits, uint32_t* below) {
  return PrefixCounts<false>(bits, below);
}
template <bool kRuns>
QUORVANE_POPCNT void NumberPixelsFast(int64_t begin, int64_t end, const uint8_t* R,
                                      const uint8_t* G, const uint8_t* B, const uint64_t* bits,
                                      const uint32_t* below, uint32_t* id) {
  NumberPixels<true, kRuns>(begin, end, R, G, B, bits, below, id);
}
template <bool kRuns>
void NumberPixelsPlain(int64_t begin, int64_t end, const uint8_t* R, const uint8_t* G,
                       const uint8_t* B, const uint64_t* bits, const uint32_t* below,
                       uint32_t* id) {
  NumberPixels<false, kRuns>(begin, end, R, G, B, bits, below, id);
}

// Marks the colours of pixels begin..end-1 in the shared bitmap; with kRuns
// a pixel of the same colour as the one before it is skipped.
template <bool kRuns>
void MarkPixels(int64_t begin, int64_t end, const uint8_t* R, const uint8_t* G, const uint8_t* B,
                uint64_t* bits) {
  for (int64_t i = begin; i < end; ++i) {
    if (kRuns && i > begin && SameAsBefore(R, G, B, i)) continue;
    const uint32_t code = Code(R[i], G[i], B[i]);
    const uint64_t bit = uint64_t{1} << (code & 63);
    std::atomic_ref<uint64_t> word(bits[code >> 6]);
    // Most colours are marked already: a read avoids the write.
    if (!(word.load(std::memory_order_relaxed) & bit))
      word.fetch_or(bit, std::memory_order_relaxed);
  }
}

} // namespace

std::vector<uint32_t> NumberColoursByBitmap(int n, const uint8_t* R, const uint8_t* G,
                                            const uint8_t* B, uint32_t* id, int threads) {
  std::unique_ptr<uint64_t[]> bits(new uint64_t[kWords]());
  const bool runs = MostlyRuns(n, R, G, B);
  const int markers = static_cast<int>(std::min<int64_t>(threads, RangeCount(n, kGrain)));
  if (markers > 1 && n >= kOwnBitmapPixels) {
    // Each thread marks a bitmap of its own, and the bitmaps are merged: a
    // mark in a shared one would take the line from every thread reading it.
    std::vector<std::unique_ptr<uint64_t[]>> own(markers);
    const int64_t per = (n + markers - 1) / markers;
    ParallelParts(threads, markers, [&](int64_t part) {
      own[part].reset(new uint64_t[kWords]());
      uint64_t* mine = own[part].get();
      const int64_t begin = part * per, end = std::min<int64_t>(n, begin + per);
      for (int64_t i = begin; i < end; ++i) {
        const uint32_t code = Code(R[i], G[i], B[i]);
        mine[code >> 6] |= uint64_t{1} << (code & 63);
      }
    });
    ParallelRanges(threads, kWords, kWordGrain, [&](int64_t begin, int64_t end) {
      for (int64_t w = begin; w < end; ++w) {
        uint64_t v = 0;
        for (const std::unique_ptr<uint64_t[]>& b : own) v |= b[w];
        bits[w] = v;
      }
    });
  } else {
    ParallelRanges(threads, n, kGrain, [&](int64_t begin, int64_t end) {
      (runs ? MarkPixels<true> : MarkPixels<false>)(begin, end, R, G, B, bits.get());
    });
  }
  std::unique_ptr<uint32_t[]> below(new uint32_t[kWords]);
  const bool popcount = HasPopcount() && !plainBitCount.load(std::memory_order_relaxed);
  const uint32_t count = popcount ? PrefixCountsFast(bits.get(), below.get())
                                  : PrefixCountsPlain(bits.get(), below.get());
  const auto number = popcount ? (runs ? NumberPixelsFast<true> : NumberPixelsFast<false>)
                               : (runs ? NumberPixelsPlain<true> : NumberPixelsPlain<false>);
  // The first pass to write id.
  ParallelRanges(threads, n, FirstTouchGrain(sizeof *id), [&](int64_t begin, int64_t end) {
    number(begin, end, R, G, B, bits.get(), below.get(), id);
  });
  // The key of every number, from the bitmap: word w's colours have the
  // numbers from below[w] on.
  std::vector<uint32_t> keys(count);
  ParallelRanges(threads, kWords, kWordGrain, [&](int64_t begin, int64_t end) {
    for (int64_t w = begin; w < end; ++w) {
      uint32_t k = below[w];
      for (uint64_t b = bits[w]; b != 0; b &= b - 1)
        keys[k++] =
            KeyOfCode(static_cast<uint32_t>(w) << 6 | static_cast<uint32_t>(__builtin_ctzll(b)));
    }
  });
  return keys;
}

std::vector<uint32_t> NumberColoursBySort(int n, const uint8_t* R, const uint8_t* G,
                                          const uint8_t* B, uint32_t* id) {
  // Pass 1: every pixel's code in id, counted by its high half (in two
  // tables, even and odd pixels, so that neighbours of the same half do not
  // wait for each other's count).
  std::vector<uint32_t> start(kHalves + 1, 0), odd(kHalves, 0);
  int i = 0;
  for (; i + 1 < n; i += 2) {
    const uint32_t c0 = Code(R[i], G[i], B[i]), c1 = Code(R[i + 1], G[i + 1], B[i + 1]);
    id[i] = c0;
    id[i + 1] = c1;
    ++start[(c0 >> kHalfBits) + 1];
    ++odd[c1 >> kHalfBits];
  }
  if (i < n) {
    id[i] = Code(R[i], G[i], B[i]);
    ++start[(id[i] >> kHalfBits) + 1];
  }
  for (int h = 0; h < kHalves; ++h) start[h + 1] += start[h] + odd[h];
  // Pass 2: the pixels by the high half of their code, each with the low
  // half beside its index.
  std::vector<uint32_t> entry(n);
  {
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    for (int p = 0; p < n; ++p) {
      const uint32_t code = id[p];
      entry[next[code >> kHalfBits]++] = static_cast<uint32_t>(p) << kHalfBits | (code & kLowMask);
    }
  }
  // Pass 3, one high half at a time: mark its low halves in a bitmap small
  // enough to stay in the first-level cache, number them in order, and give
  // every pixel its colour's number.
  // Keys as they come, at most one a pixel; copied out at their count.
  std::unique_ptr<uint32_t[]> found(new uint32_t[std::max(n, 1)]);
  uint64_t bits[kHalves / 64] = {};
  uint32_t number[kHalves];
  uint32_t count = 0;
  for (int h = 0; h < kHalves; ++h) {
    const uint32_t* const from = entry.data() + start[h];
    const uint32_t* const to = entry.data() + start[h + 1];
    if (from == to) continue;
    uint64_t words = 0; // which words of bits have a mark
    for (const uint32_t* e = from; e != to; ++e) {
      const uint32_t low = *e & kLowMask;
      bits[low >> 6] |= uint64_t{1} << (low & 63);
      words |= uint64_t{1} << (low >> 6);
    }
    const uint32_t high = kUnspread.of[h] << 4;
    for (; words != 0; words &= words - 1) {
      const int w = __builtin_ctzll(words);
      for (uint64_t b = bits[w]; b != 0; b &= b - 1) {
        const uint32_t low =
            static_cast<uint32_t>(w) << 6 | static_cast<uint32_t>(__builtin_ctzll(b));
        number[low] = count;
        found[count++] = high | kUnspread.of[low];
      }
      bits[w] = 0;
    }
    for (const uint32_t* e = from; e != to; ++e) id[*e >> kHalfBits] = number[*e & kLowMask];
  }
  return std::vector<uint32_t>(found.get(), found.get() + count);
}

std::vector<uint32_t> NumberColours(int n, const uint8_t* R, const uint8_t* G, const uint8_t* B,
                                    uint32_t* id, int threads) {
  if (n <= kSortNumberingPixels) return NumberColoursBySort(n, R, G, B, id);
  return NumberColoursByBitmap(n, R, G, B, id, threads);
}

std::vector<ColourW> WorkingColours(int n, const uint8_t* R, const uint8_t* G, const uint8_t* B,
                                    uint32_t* id, int cs, double rgamma, double gamma,
                                    double bgamma, double ygamma, double a, double theta, double r,
                                    double g, double b, int threads, const RunContext* ctx) {
  const std::vector<uint32_t> keys = NumberColours(n, R, G, B, id, threads);
  if (ctx) PrepareProgress(*ctx, 0);
  const int d = static_cast<int>(keys.size());
  std::vector<ColourW> out(d);
  // In chunks, so that the byte planes the transform reads stay small next to
  // the table (and its per-call tables of 256 entries cost little); the
  // working values go straight to the table.
  constexpr int64_t kChunk = 1 << 16;
  static_assert(sizeof(ColourW) == 3 * sizeof(double));
  ParallelRanges(threads, d, kChunk, [&](int64_t from, int64_t to) {
    const int m = static_cast<int>(to - from);
    std::unique_ptr<uint8_t[]> planes(new uint8_t[3 * size_t(m)]);
    uint8_t* const cr = planes.get();
    uint8_t* const cg = cr + m;
    uint8_t* const cb = cg + m;
    for (int k = 0; k < m; ++k) {
      const uint32_t key = keys[from + k];
      cr[k] = static_cast<uint8_t>(key >> 16);
      cg[k] = static_cast<uint8_t>(key >> 8);
      cb[k] = static_cast<uint8_t>(key);
    }
    ForwardTransformInterleaved(m, cr, cg, cb, &out[from].w1, cs, rgamma, gamma, bgamma, ygamma, a,
                                theta, r, g, b);
    if (ctx) PrepareProgress(*ctx, 0);
  });
  return out;
}

bool UsePlainBitCount(bool plain) { return plainBitCount.exchange(plain); }
