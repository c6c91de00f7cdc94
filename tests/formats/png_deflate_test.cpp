// The optimal-parse compressor: every stream inflates to its data through
// zlib, and the bytes do not depend on the thread count.
#include <gtest/gtest.h>
#include <zlib.h>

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
// values, runs far longer than a match, and copies of earlier data from
// every distance up to the window's edge.
Bytes mixed(size_t size, uint32_t seed) {
  Bytes d;
  Noise n{seed};
  while (d.size() < size) {
    switch (n.next(4)) {
      case 0:
        for (int i = 0; i < 3000; ++i) d.push_back(n.next(5));
        break;
      case 1:
        for (int i = 0; i < 2000; ++i) d.push_back(n.next(256));
        break;
      case 2: d.insert(d.end(), 700 + n.next(255), n.next(3)); break;
      case 3:
        if (d.size() > 40000) {
          const size_t dist = 32760 + n.next(16); // on both sides of the window's edge
          for (int i = 0; i < 1500; ++i) d.push_back(d[d.size() - dist]);
        }
        break;
    }
  }
  d.resize(size);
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
      {"many segments", mixed(700000, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes z = deflate_optimal(c.data.data(), c.data.size(), 1);
    EXPECT_EQ(inflate(z, c.data.size()), c.data);
    for (int threads : {2, 5}) EXPECT_EQ(deflate_optimal(c.data.data(), c.data.size(), threads), z);
  }
}

} // namespace
