// The BMP encodings beyond 24-bit: palettized depths and headers, run-length
// codes, bit fields with their rounding, alpha, and hostile compressed data.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "formats/bmp.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put(Bytes& d, size_t at, uint32_t v, int size) {
  for (int i = 0; i < size; ++i) d[at + i] = uint8_t(v >> (8 * i));
}

struct BmpParts {
  int info = 40; // info header size; 12 is the OS/2 core header
  int w = 0, h = 0, bits = 8;
  uint32_t compression = 0;
  Bytes tables = {}; // masks and colour table, between the headers and the pixels
  Bytes pixels = {};
};

// A complete file: headers, tables, pixels, every size field consistent.
Bytes file(const BmpParts& s) {
  Bytes d(14 + s.info, 0);
  d[0] = 'B', d[1] = 'M';
  const uint32_t offset = uint32_t(14 + s.info + s.tables.size());
  put(d, 2, uint32_t(offset + s.pixels.size()), 4);
  put(d, 10, offset, 4);
  put(d, 14, uint32_t(s.info), 4);
  if (s.info == 12) {
    put(d, 18, uint32_t(s.w), 2), put(d, 20, uint32_t(s.h), 2);
    put(d, 22, 1, 2), put(d, 24, uint32_t(s.bits), 2);
  } else {
    put(d, 18, uint32_t(s.w), 4), put(d, 22, uint32_t(s.h), 4);
    put(d, 26, 1, 2), put(d, 28, uint32_t(s.bits), 2), put(d, 30, s.compression, 4);
  }
  d.insert(d.end(), s.tables.begin(), s.tables.end());
  d.insert(d.end(), s.pixels.begin(), s.pixels.end());
  return d;
}

Bytes le32s(std::initializer_list<uint32_t> values) {
  Bytes d;
  for (uint32_t v : values)
    for (int i = 0; i < 4; ++i) d.push_back(uint8_t(v >> (8 * i)));
  return d;
}

// Colour i of the test palettes: (10 + 20i, 100 + i, 250 - 7i), entry size 3 or 4.
Bytes palette(int n, int entry) {
  Bytes d;
  for (int i = 0; i < n; ++i) {
    d.insert(d.end(), {uint8_t(250 - 7 * i), uint8_t(100 + i), uint8_t(10 + 20 * i)});
    if (entry == 4) d.push_back(0);
  }
  return d;
}

void expect_palette_pixel(const BmpImage& img, int x, int y, int idx) {
  const size_t at = size_t(y) * img.hsize + x;
  EXPECT_EQ(img.R[at], uint8_t(10 + 20 * idx)) << x << "," << y;
  EXPECT_EQ(img.G[at], uint8_t(100 + idx)) << x << "," << y;
  EXPECT_EQ(img.B[at], uint8_t(250 - 7 * idx)) << x << "," << y;
}

BmpImage decode(const Bytes& d, BmpResult* res = nullptr) {
  BmpImage img;
  BmpResult r = bmp_parse(d.data(), d.size(), &img);
  EXPECT_EQ(r.status, BmpStatus::ok) << r.reason;
  if (res) *res = r;
  return r.status == BmpStatus::ok ? img : BmpImage{};
}

TEST(BmpDecode, PalettizedDepthsHeadersAndRowOrder) {
  // 5x3, index of (x, y) = (x + 2y) mod 2^bits, stored bottom-up unless
  // the height is negative; rows padded to 4 bytes.
  for (int bits : {1, 2, 4, 8})
    for (int info : {12, 40})
      for (bool top_down : {false, true}) {
        if (info == 12 && top_down) continue; // the core header's height is unsigned
        SCOPED_TRACE(testing::Message()
                     << bits << " bits, header " << info << (top_down ? ", top-down" : ""));
        const int w = 5, h = 3, n = 1 << bits, stride = (w * bits + 31) / 32 * 4;
        BmpParts s{info, w, top_down ? -h : h, bits};
        s.tables = palette(n > 16 ? 16 : n, info == 12 ? 3 : 4);
        if (n > 16) s.tables.resize(size_t(n) * (info == 12 ? 3 : 4), 0);
        s.pixels.assign(size_t(stride) * h, 0);
        for (int k = 0; k < h; ++k) {
          const int y = top_down ? k : h - 1 - k;
          for (int x = 0; x < w; ++x) {
            const int idx = (x + 2 * y) % n, bit = x * bits;
            s.pixels[k * stride + bit / 8] |= uint8_t(idx << (8 - bits - bit % 8));
          }
        }
        BmpImage img = decode(file(s));
        ASSERT_EQ(img.hsize, w);
        ASSERT_EQ(img.vsize, h);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) expect_palette_pixel(img, x, y, (x + 2 * y) % n);
      }
}

TEST(BmpDecode, NarrowChannelsAreScaledWithExactRounding) {
  // (v*255 + max/2) / max; repeating the top bits would give 24 for 3 of 31.
  struct Case {
    uint32_t v;
    uint8_t r5, g6;
  } cases[] = {{0, 0, 0}, {1, 8, 4}, {3, 25, 12}, {16, 132, 65}, {31, 255, 125}};
  BmpParts s{40, 5, 1, 16, 3};
  s.tables = le32s({0xF800, 0x07E0, 0x001F}); // 5-6-5
  for (const Case& c : cases) {
    const uint32_t px = c.v << 11 | c.v << 5 | c.v;
    s.pixels.push_back(uint8_t(px)), s.pixels.push_back(uint8_t(px >> 8));
  }
  s.pixels.resize(12, 0);
  BmpImage img = decode(file(s));
  ASSERT_EQ(img.R.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(img.R[i], cases[i].r5) << cases[i].v;
    EXPECT_EQ(img.G[i], cases[i].g6) << cases[i].v;
    EXPECT_EQ(img.B[i], cases[i].r5) << cases[i].v;
  }
  // Without bit fields, 16 bits are 5-5-5 and the top bit is unused.
  BmpParts plain{40, 1, 1, 16};
  plain.pixels = {0xFF, 0xFF, 0, 0};
  img = decode(file(plain));
  EXPECT_EQ(img.R[0], 255);
  EXPECT_EQ(img.G[0], 255);
  EXPECT_EQ(img.B[0], 255);
}

TEST(BmpDecode, AlphaIsCompositedOverTheBackgroundAndReported) {
  // Colour (200, 100, 50) under alpha 255, 0, 128 and 1; masks with alpha.
  BmpParts s{40, 4, 1, 32, 6};
  s.tables = le32s({0xFF0000, 0xFF00, 0xFF, 0xFF000000});
  s.pixels = {50, 100, 200, 255, 50, 100, 200, 0, 50, 100, 200, 128, 50, 100, 200, 1};
  const Bytes d = file(s);
  struct Case {
    uint8_t bg[3];
    uint8_t r[4], g[4], b[4];
  } cases[] = {
      // (c*a + bg*(255-a) + 127) / 255
      {{255, 255, 255}, {200, 255, 227, 255}, {100, 255, 177, 254}, {50, 255, 152, 254}},
      {{0, 0, 0}, {200, 0, 100, 1}, {100, 0, 50, 0}, {50, 0, 25, 0}},
  };
  for (const Case& c : cases) {
    ReadOptions opts;
    std::memcpy(opts.background, c.bg, 3);
    InputStream in = stream_from_memory(d.data(), d.size());
    BmpImage img;
    BmpResult res = bmp_decode(in, opts, &img);
    ASSERT_EQ(res.status, BmpStatus::ok);
    EXPECT_TRUE(res.transparent);
    EXPECT_TRUE(res.translucent);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(img.R[i], c.r[i]) << i;
      EXPECT_EQ(img.G[i], c.g[i]) << i;
      EXPECT_EQ(img.B[i], c.b[i]) << i;
    }
  }
  // Without an alpha mask the fourth byte is unused, whatever it holds.
  BmpParts rgb{40, 4, 1, 32};
  rgb.pixels = s.pixels;
  BmpResult res;
  BmpImage img = decode(file(rgb), &res);
  EXPECT_FALSE(res.transparent || res.translucent);
  EXPECT_EQ(Bytes(img.R.begin(), img.R.end()), (Bytes{200, 200, 200, 200}));
}

// Kept alpha: an alpha mask after a 40-byte header or inside a V5 one
// fills the alpha plane beside the stored colour; no mask, or alpha 255
// everywhere, leaves the image opaque.
TEST(BmpDecode, KeptAlphaComesWithTheStoredColour) {
  BmpParts after{40, 4, 1, 32, 6};
  after.tables = le32s({0xFF0000, 0xFF00, 0xFF, 0xFF000000});
  after.pixels = {50, 100, 200, 255, 50, 100, 200, 0, 50, 100, 200, 128, 50, 100, 200, 1};
  // V5, 16-bit A4R4G4B4 with the masks inside the header: (0xF, 0x8, 0x2)
  // scales to (255, 136, 34); alpha 0xF, 0x0, 0x7 and 0x1.
  BmpParts v5{124, 4, 1, 16, 3};
  v5.pixels = {0x82, 0xFF, 0x82, 0x0F, 0x82, 0x7F, 0x82, 0x1F};
  Bytes v5file = file(v5);
  put(v5file, 54, 0x0F00, 4), put(v5file, 58, 0x00F0, 4), put(v5file, 62, 0x000F, 4);
  put(v5file, 66, 0xF000, 4);
  BmpParts opaque = after;
  for (size_t i = 3; i < opaque.pixels.size(); i += 4) opaque.pixels[i] = 255;
  BmpParts unmasked{40, 4, 1, 32};
  unmasked.pixels = after.pixels;
  const struct {
    const char* what;
    Bytes bytes;
    Bytes r, a; // a empty: no alpha plane
  } cases[] = {
      {"mask after the header", file(after), {200, 200, 200, 200}, {255, 0, 128, 1}},
      {"V5 header", v5file, {255, 255, 255, 255}, {255, 0, 119, 17}},
      {"alpha 255 everywhere", file(opaque), {200, 200, 200, 200}, {}},
      {"no alpha mask", file(unmasked), {200, 200, 200, 200}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReadOptions opts;
    opts.keep_alpha = true;
    InputStream in = stream_from_memory(c.bytes.data(), c.bytes.size());
    BmpImage img;
    ASSERT_EQ(bmp_decode(in, opts, &img).status, BmpStatus::ok);
    EXPECT_EQ(Bytes(img.R.begin(), img.R.end()), c.r);
    EXPECT_EQ(Bytes(img.A.begin(), img.A.end()), c.a);
  }
}

// RLE8 and RLE4 codes: runs, literals with padding, end of line, delta,
// end of bitmap. Pixels the codes skip take colour 0.
TEST(BmpDecode, RunLengthCodes) {
  struct Case {
    const char* what;
    int bits;
    Bytes codes;
    std::vector<std::vector<int>> rows; // expected indices, top row first
  } cases[] = {
      {"rle8",
       8,
       {3, 5, 0, 3, 1, 2, 4, 0, 0, 0, // bottom row: run, literal of 3 padded
        0, 2, 2, 0,                   // delta two right
        2, 7, 0, 0,                   // then a run; end of line
        0, 0,                         // an empty row
        1, 9, 0, 1},                  // top row, end of bitmap
       {{9, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 7, 7, 0, 0}, {5, 5, 5, 1, 2, 4}}},
      {"rle4",
       4,
       {5, 0x12, 0, 0,                // bottom row: a run alternates nibbles
        0, 3, 0x34, 0x50, 0, 2, 1, 1, // literal of 3 (2 bytes), delta right and up
        2, 0x66, 0, 1},               // run from (4, 2), end of bitmap
       {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 6, 6}, {3, 4, 5, 0, 0, 0}, {1, 2, 1, 2, 1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BmpParts s{40, 6, 4, c.bits, uint32_t(c.bits == 8 ? 1 : 2)};
    s.tables = palette(16, 4);
    s.pixels = c.codes;
    BmpImage img = decode(file(s));
    ASSERT_EQ(img.R.size(), 24u);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) expect_palette_pixel(img, x, y, c.rows[y][x]);
  }
}

TEST(BmpDecode, HostileDataIsRefusedWithoutReadingOn) {
  BmpParts rle{40, 6, 4, 8, 1};
  rle.tables = palette(16, 4);
  struct Case {
    const char* what;
    Bytes pixels;
    BmpStatus status;
  } cases[] = {
      // Deltas of (0, 0) make no progress: the read stops at the bound.
      {"endless deltas",
       [] {
         Bytes d;
         for (int i = 0; i < 100000; ++i) d.insert(d.end(), {0, 2, 0, 0});
         return d;
       }(),
       BmpStatus::invalid},
      {"no end of bitmap", {2, 1, 0, 0}, BmpStatus::short_file},
      {"cut in a literal", {0, 5, 1, 2}, BmpStatus::short_file},
      {"colour beyond the table", {2, 16, 0, 1}, BmpStatus::invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rle.pixels = c.pixels;
    const Bytes d = file(rle);
    BmpImage img;
    InputStream in = stream_from_memory(d.data(), d.size());
    BmpResult res = bmp_decode(in, ReadOptions{}, &img);
    EXPECT_EQ(res.status, c.status) << res.reason;
    EXPECT_TRUE(img.R.empty());
    EXPECT_LT(in.consumed, 2000u) << "read no further than a 6x4 image can need";
  }
  // Runs past the end of a row and deltas past the image are clipped.
  rle.pixels = {200, 1, 0, 2, 255, 255, 0, 1};
  BmpImage img = decode(file(rle));
  EXPECT_EQ(img.R.size(), 24u);
}

// A header, then zeros for ever: what a pipe from a hostile source gives.
struct EndlessAfter {
  Bytes head;
  uint64_t at = 0;
  static ssize_t read(void* cookie, char* buf, size_t size) {
    auto* self = static_cast<EndlessAfter*>(cookie);
    for (size_t i = 0; i < size; ++i, ++self->at)
      buf[i] = char(self->at < self->head.size() ? self->head[self->at] : 0);
    return ssize_t(size);
  }
};

// Offsets a header claims do not make a stream of unknown length be read for
// gigabytes; a gap of ordinary size still is.
TEST(BmpDecode, AStreamIsNotReadForOffsetsFarBeyondTheHeaders) {
  struct Case {
    const char* what;
    uint32_t info, offset; // 0: as the file has it
    BmpStatus status;
  } cases[] = {
      {"a header of 4 GiB", 0xFFFFFF00u, 0, BmpStatus::invalid},
      {"pixels 4 GiB in", 0, 0xFFFFFF00u, BmpStatus::invalid},
      {"pixels 1000 bytes after the headers", 0, 54 + 1000, BmpStatus::ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EndlessAfter source;
    source.head = file({40, 4, 4, 24});
    if (c.info) put(source.head, 14, c.info, 4);
    if (c.offset) put(source.head, 10, c.offset, 4);
    cookie_io_functions_t io = {EndlessAfter::read, nullptr, nullptr, nullptr};
    FILE* f = fopencookie(&source, "r", io);
    ASSERT_TRUE(f);
    InputStream in = stream_from_file(f);
    BmpImage img;
    BmpResult res = bmp_decode(in, ReadOptions{}, &img);
    std::fclose(f);
    EXPECT_EQ(res.status, c.status) << res.reason;
    EXPECT_EQ(img.R.size(), c.status == BmpStatus::ok ? 16u : 0u);
    EXPECT_LT(in.consumed, uint64_t(1) << 20);
  }
}

TEST(BmpDecode, TheSizeCheckSeesTheDimensionsBeforeAnyPixel) {
  BmpParts s{40, 3000, 2000, 8};
  s.tables = palette(2, 4);
  Bytes d = file(s); // header and palette only: the pixels are missing
  put(d, 2, 0, 4);   // no file size claim either
  int calls = 0;
  ReadOptions opts;
  opts.check_size = [&](int32_t w, int32_t h) {
    ++calls;
    EXPECT_EQ(w, 3000);
    EXPECT_EQ(h, 2000);
    return std::string("too large for this test");
  };
  // From a pipe (length unknown) the check decides before the short read.
  FILE* f = fmemopen(d.data(), d.size(), "rb");
  InputStream in = stream_from_file(f);
  BmpImage img;
  BmpResult res = bmp_decode(in, opts, &img);
  std::fclose(f);
  EXPECT_EQ(res.status, BmpStatus::rejected);
  EXPECT_EQ(res.reason, "too large for this test");
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(img.R.empty());
}

TEST(BmpDecode, RowsSharedOutGiveTheSameImage) {
  // 24-bit rows unpacked in batches whose ranges run last first, bottom-up and
  // top-down, several batches a file; a file cut short is still short. From a
  // regular file every part reads its own rows, and the stream then stands
  // past them.
  for (int h : {300, -300})
    for (bool cut : {false, true})
      for (bool regular : {false, true}) {
        SCOPED_TRACE("height " + std::to_string(h) + (cut ? " cut short" : "") +
                     (regular ? " from a file" : ""));
        const int w = 5000, rows = h < 0 ? -h : h, stride = (3 * w + 3) / 4 * 4;
        BmpParts s{40, w, h, 24};
        s.pixels.resize(size_t(stride) * rows);
        for (size_t i = 0; i < s.pixels.size(); ++i) s.pixels[i] = uint8_t(i * 7 + i / stride);
        Bytes d = file(s);
        if (cut) d.resize(d.size() - stride / 2);
        BmpImage plain, shared;
        InputStream a = stream_from_memory(d.data(), d.size());
        const BmpResult want = bmp_decode(a, ReadOptions{}, &plain);
        ReadOptions opts;
        int calls = 0;
        opts.share = [&](int64_t count, const std::function<void(int64_t, int64_t)>& body) {
          ++calls;
          for (int64_t k = count; k-- > 0;) body(k, k + 1);
        };
        FILE* f = nullptr;
        InputStream b = stream_from_memory(d.data(), d.size());
        if (regular) {
          f = std::tmpfile();
          ASSERT_NE(f, nullptr);
          ASSERT_EQ(std::fwrite(d.data(), 1, d.size(), f), d.size());
          std::rewind(f);
          b = stream_from_file(f);
        }
        const BmpResult got = bmp_decode(b, opts, &shared);
        if (!cut) {
          if (regular) {
            EXPECT_EQ(calls, 1);
            EXPECT_EQ(ftello(f), off_t(d.size()));
          } else {
            EXPECT_GT(calls, 1); // more than one batch
          }
        }
        if (f) std::fclose(f);
        EXPECT_EQ(got.status, want.status);
        EXPECT_EQ(want.status, cut ? BmpStatus::short_file : BmpStatus::ok);
        EXPECT_EQ(shared.hsize, plain.hsize);
        EXPECT_EQ(shared.vsize, plain.vsize);
        EXPECT_EQ(shared.R, plain.R);
        EXPECT_EQ(shared.G, plain.G);
        EXPECT_EQ(shared.B, plain.B);
      }
}

} // namespace
