// The optimal-parse compressor: every stream inflates to its data through
// zlib, at either compression, the bytes do not depend on the thread count,
// and the best compression keeps its bytes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/png_deflate.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Deterministic noise over `symbols` values.
struct Noise {
  uint32_t state;
  uint8_t next(int symbols) {
    state = state * 1664525u + 1013904223u;
    return uint8_t((state >> 16) % uint32_t(symbols));
  }
};

// Pieces that reach the compressor's corners: noise of few and of all byte
// values, runs far longer than a match, copies of earlier data from every
// distance up to the window's edge, and long repeats from any distance (rows
// repeated, which a normal compression takes whole).
Bytes mixed(size_t size, uint32_t seed) {
  Bytes d;
  Noise n{seed};
  while (d.size() < size) {
    switch (n.next(seed % 2 ? 5 : 4)) {
      case 0:
        for (int i = 0; i < 3000; ++i) d.push_back(n.next(5));
        break;
      case 1:
        for (int i = 0; i < 2000; ++i) d.push_back(n.next(256));
        break;
      case 2: {
        // One draw a statement: the order of a call's arguments, or of an
        // operator's operands, is the compiler's to choose.
        const uint8_t value = n.next(3);
        const size_t count = 700 + n.next(255);
        d.insert(d.end(), count, value);
        break;
      }
      case 3:
        if (d.size() > 40000) {
          const size_t dist = 32760 + n.next(16); // on both sides of the window's edge
          for (int i = 0; i < 1500; ++i) d.push_back(d[d.size() - dist]);
        }
        break;
      case 4:
        if (d.size() > 40000) {
          const size_t high = n.next(256);
          const size_t low = n.next(128);
          const size_t dist = 1 + (high << 7 | low);
          const int len = 60 + 40 * n.next(64);
          for (int i = 0; i < len; ++i) d.push_back(d[d.size() - dist]);
        }
        break;
    }
  }
  d.resize(size);
  return d;
}

// Rows of a dithered image: each row its filter byte and the row above
// with a few of its indices changed, the copies the normal compression's
// tables of short matches and its tree of long ones both offer.
Bytes rows(size_t width, size_t height, uint32_t seed) {
  Noise n{seed};
  Bytes d(width + 1);
  for (size_t x = 1; x <= width; ++x) d[x] = n.next(16);
  for (size_t y = 1; y < height; ++y) {
    const size_t at = d.size();
    d.push_back(0);
    for (size_t x = 1; x <= width; ++x) d.push_back(d[at - width - 1 + x]);
    for (int k = 0; k < 40; ++k) {
      const size_t x = 1 + n.next(250) * width / 250; // one draw a statement
      d[at + std::min(x, width)] = n.next(16);
    }
  }
  return d;
}

Bytes inflate(const Bytes& z, size_t size) {
  Bytes out(size + 1);
  uLongf len = out.size();
  const int rc = uncompress(out.data(), &len, z.data(), uLong(z.size()));
  EXPECT_EQ(rc, Z_OK);
  out.resize(rc == Z_OK ? len : 0);
  return out;
}

// FNV-1a, to keep the bytes of a stream in a line.
uint64_t fnv(const Bytes& b) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t x : b) h = (h ^ x) * 1099511628211ull;
  return h;
}

constexpr PngCompression kBoth[] = {PngCompression::normal, PngCompression::best};

TEST(DeflateOptimal, InflatesToTheDataWithTheSameBytesForAnyThreadCount) {
  Noise n{7};
  struct Case {
    std::string name;
    Bytes data;
  } cases[] = {
      {"empty", {}},
      {"one byte", {42}},
      {"zeros over three segments", Bytes(300000, 0)},
      {"noise of all byte values",
       [&] {
         Bytes d(150000);
         for (uint8_t& b : d) b = n.next(256);
         return d;
       }()},
      {"segment less one", mixed(131071, 1)},
      {"one segment", mixed(131072, 2)},
      {"segment and one", mixed(131073, 3)},
      {"a longer segment and one", mixed(262145, 5)},
      {"many segments", mixed(700000, 4)},
      {"rows of an image", rows(1201, 400, 6)},
  };
  for (PngCompression compression : kBoth) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (compression == PngCompression::best ? ", best" : ", normal"));
      const Bytes z = deflate_optimal(c.data.data(), c.data.size(), 1, compression);
      EXPECT_EQ(inflate(z, c.data.size()), c.data);
      for (int threads : {2, 5})
        EXPECT_EQ(deflate_optimal(c.data.data(), c.data.size(), threads, compression), z);
    }
  }
}

// Random sizes, mixtures and thread counts at both compressions.
TEST(DeflateOptimal, RandomInputsRoundTripThroughInflate) {
  Noise n{2027};
  for (int round = 0; round < 40; ++round) {
    const size_t blocks = n.next(250); // one draw a statement, as in mixed()
    const size_t size = blocks * 1500 + n.next(200);
    const Bytes data = mixed(size, 100 + uint32_t(round));
    const PngCompression compression = kBoth[round % 2];
    const int threads = 1 + n.next(6);
    SCOPED_TRACE(testing::Message()
                 << "round " << round << ", " << size << " bytes, " << threads << " threads");
    const Bytes z = deflate_optimal(data.data(), data.size(), threads, compression);
    EXPECT_EQ(inflate(z, data.size()), data);
  }
}

// zlib's deflate in primed segments of a megabyte: whole streams across
// segment edges, the same for any thread count.
TEST(DeflateZlib, SegmentsInflateToTheDataWithTheSameBytesForAnyThreadCount) {
  const size_t mb = size_t(1) << 20;
  for (size_t size : {size_t(0), size_t(1000), mb, mb + 1, 2 * mb + 70000}) {
    SCOPED_TRACE(size);
    const Bytes data = mixed(size, uint32_t(size % 1000));
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED}) {
      const Bytes z = deflate_zlib(data.data(), data.size(), 1, 6, strategy);
      EXPECT_EQ(inflate(z, data.size()), data);
      EXPECT_EQ(deflate_zlib(data.data(), data.size(), 3, 6, strategy), z);
    }
  }
}

// The best compression's streams as they were when it was the only one:
// files written with it stay the same from release to release.
TEST(DeflateOptimal, BestKeepsItsBytes) {
  struct Case {
    size_t size;
    uint32_t seed;
    uint64_t hash;
  } cases[] = {
      {5000, 11, 15410691408752117953ull},
      {131072, 12, 16434470979089699418ull},
      {400000, 13, 16744158387505240993ull},
      {1000000, 14, 8892267145116554496ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const Bytes data = mixed(c.size, c.seed);
    EXPECT_EQ(fnv(deflate_optimal(data.data(), data.size(), 3, PngCompression::best)), c.hash);
  }
}

} // namespace
