// BMP reader and writers: header fields, padding, orientation, refusals.
#include "formats/bmp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace {

// Little-endian read. The top byte is cast to uint32_t before its shift because a plain byte
// promotes to int, where 128 << 24 would reach the sign bit. There is no bounds check, so at + 3
// must lie inside d.
uint32_t get32(const std::vector<uint8_t>& d, size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | uint32_t(d[at + 3]) << 24;
}
uint16_t get16(const std::vector<uint8_t>& d, size_t at) {
  return uint16_t(d[at] | d[at + 1] << 8);
}
// Overwrites four bytes in place, lowest first; the vector must already reach at + 4, since
// nothing is grown here. Negative values go in as their two's complement, e.g. uint32_t(-5) is
// stored as FB FF FF FF.
void put32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = uint8_t(v >> (8 * i));
}
void put16(std::vector<uint8_t>& d, size_t at, uint16_t v) {
  d[at] = uint8_t(v);
  d[at + 1] = uint8_t(v >> 8);
}

// Runs a writer into memory.
template <typename Write>
std::vector<uint8_t> capture(Write write) {
  char* buf = nullptr;
  size_t len = 0;
  // open_memstream allocates the buffer itself and settles buf and len on flush or close, so the
  // stream is closed before the copy, and the buffer is then ours to free.
  FILE* f = open_memstream(&buf, &len);
  EXPECT_TRUE(write(f));
  std::fclose(f);
  std::vector<uint8_t> out(buf, buf + len);
  std::free(buf);
  return out;
}

// The image written as a 24-bit file, each pixel its own palette entry.
std::vector<uint8_t> encode(const BmpImage& img) {
  // The identity index 0, 1, 2, ... turns the three planes into a palette of hsize * vsize
  // entries, so pixel i gets colour i and arbitrary RGB images can go through the indexed writer.
  std::vector<int32_t> index(img.R.size());
  std::iota(index.begin(), index.end(), 0);
  return capture([&](FILE* f) {
    return bmp_write24(f, img.hsize, img.vsize, img.R.data(), img.G.data(), img.B.data(),
                       index.data());
  });
}

// 6x5, no symmetry: pixel (x, y) has R = 10x + y, G = 100 + y, B = 200 + x.
BmpImage fixture(int w = 6, int h = 5) {
  BmpImage img;
  img.hsize = w;
  img.vsize = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // At the default size R spans 0..54, G 100..104 and B 200..205. The ranges do not overlap,
      // so swapped channels show up as clearly as flipped or transposed pixels. Pixel (2, 3) is
      // 23, 103, 202.
      img.R.push_back(uint8_t(10 * x + y));
      img.G.push_back(uint8_t(100 + y));
      img.B.push_back(uint8_t(200 + x));
    }
  return img;
}

void expect_same(const BmpImage& a, const BmpImage& b) {
  EXPECT_EQ(a.hsize, b.hsize);
  EXPECT_EQ(a.vsize, b.vsize);
  EXPECT_EQ(a.R, b.R);
  EXPECT_EQ(a.G, b.G);
  EXPECT_EQ(a.B, b.B);
}

struct Field {
  size_t at, size; // offset and width (2 or 4 bytes)
  uint32_t value;
};

// Each field is read back with the width it declares; any size other than 4 is taken as 2 bytes.
// Callers assert the file size first, as neither the signature nor the field reads check bounds.
void expect_header(const std::vector<uint8_t>& d, std::initializer_list<Field> fields) {
  EXPECT_EQ(d[0], 'B');
  EXPECT_EQ(d[1], 'M');
  for (const Field& f : fields)
    EXPECT_EQ(f.size == 4 ? get32(d, f.at) : get16(d, f.at), f.value) << "offset " << f.at;
}

TEST(BmpWriters, HeadersAndPaddingForWidthsOneToFour) {
  // p8 and p24 are the pad bytes that bring a row to a multiple of 4. Width 3 takes 3 + 1 bytes at
  // 8 bits and 9 + 3 at 24 bits; width 4 needs none in either.
  struct Case {
    int w;
    uint32_t p8, p24;
  } cases[] = {{1, 3, 1}, {2, 2, 2}, {3, 1, 3}, {4, 0, 0}};
  const int h = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    // Palette value 7 and index 1 are both non-zero, so pixel bytes in either format cannot be
    // mistaken for the zero padding checked below.
    std::vector<uint8_t> pal(256, 7);
    std::vector<int32_t> index(size_t(c.w) * h, 1);
    auto f8 = capture([&](FILE* f) {
      return bmp_write8(f, c.w, h, pal.data(), pal.data(), pal.data(), 4, index.data());
    });
    auto f24 = capture([&](FILE* f) {
      return bmp_write24(f, c.w, h, pal.data(), pal.data(), pal.data(), index.data());
    });
    // 1078 is the 54 header bytes plus a table of 256 four-byte entries. Width 1 gives 1078 + 3 *
    // 4 = 1090 and 54 + 3 * 4 = 66. These are asserts because the loops below index into the files
    // at offsets derived from the same sums.
    ASSERT_EQ(f8.size(), 1078 + h * (c.w + c.p8));
    ASSERT_EQ(f24.size(), 54 + h * (3 * c.w + c.p24));
    // The size functions must agree with what the writers really emit, padding included.
    EXPECT_EQ(bmp_size8(c.w, h), f8.size());
    EXPECT_EQ(bmp_size24(c.w, h), f24.size());
    for (int k = 0; k < h; ++k) {
      size_t row8 = 1078 + k * (c.w + c.p8), row24 = 54 + k * (3 * c.w + c.p24);
      for (uint32_t p = 0; p < c.p8; ++p) EXPECT_EQ(f8[row8 + c.w + p], 0);
      for (uint32_t p = 0; p < c.p24; ++p) EXPECT_EQ(f24[row24 + 3 * c.w + p], 0);
      // The stored index at the start of each row shows that the row begins where the stride puts
      // it, not inside the previous row's padding.
      EXPECT_EQ(f8[row8], 1);
    }
  }
}

TEST(BmpWriters, EightBitRowsSharedOutGiveTheSameFile) {
  // Every padding, and a height of more than one batch of rows; ranges run
  // last first.
  const struct { int w, h; } sizes[] = {{1, 3}, {2, 3}, {3, 1}, {4, 3}, {4003, 4500}};
  for (const auto& size : sizes) {
    const int w = size.w, h = size.h; // named, for the lambdas below
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    std::vector<uint8_t> pal(256);
    std::iota(pal.begin(), pal.end(), 0);
    std::vector<int32_t> index(size_t(w) * h);
    // Values stay in 0..199, matching the 200 colours passed to the writer, and the row number i /
    // w is mixed in. With w = 4, i = 5 gives (185 + 1) % 200 = 186.
    for (size_t i = 0; i < index.size(); ++i) index[i] = int32_t((i * 37 + i / w) % 200);
    int calls = 0;
    // Hands out ranges of length one from count - 1 down to 0, on the calling thread. A writer
    // that relied on ascending order, or on getting all its work as one range, would produce a
    // different file.
    const RowSharing backwards = [&](int64_t count,
                                     const std::function<void(int64_t, int64_t)>& body) {
      ++calls;
      for (int64_t k = count; k-- > 0;) body(k, k + 1);
    };
    auto plain = capture([&](FILE* f) {
      return bmp_write8(f, w, h, pal.data(), pal.data(), pal.data(), 200, index.data());
    });
    auto shared = capture([&](FILE* f) {
      return bmp_write8(f, w, h, pal.data(), pal.data(), pal.data(), 200, index.data(), backwards);
    });
    // Proves that the sharing callback was really used, and that 4500 rows took at least two
    // batches; without this, a writer that ignored the callback would still pass the comparison.
    EXPECT_GE(calls, h > 4000 ? 2 : 1);
    EXPECT_EQ(shared, plain);
  }
}

TEST(BmpWriters, EightBitHeaderFieldsAndColourTable) {
  // 3x2 with 4 colours: 1086 bytes, image data size 8.
  const uint8_t R[] = {1, 2, 3, 4}, G[] = {11, 12, 13, 14}, B[] = {21, 22, 23, 24};
  const int32_t index[] = {0, 1, 2, 3, 0, 1};
  auto d = capture([&](FILE* f) { return bmp_write8(f, 3, 2, R, G, B, 4, index); });
  ASSERT_EQ(d.size(), 1086u);
  // The table is stored at full length, so offsets 46 and 50 hold 256 although 4 colours are
  // passed, and the pixels start at 1078. Offset 34 holds the padded pixel bytes: 2 rows of 4.
  expect_header(d, {{2, 4, 1086},
                    {6, 2, 0},
                    {8, 2, 0},
                    {10, 4, 1078},
                    {14, 4, 40},
                    {18, 4, 3},
                    {22, 4, 2},
                    {26, 2, 1},
                    {28, 2, 8},
                    {30, 4, 0},
                    {34, 4, 8},
                    {38, 4, 0},
                    {42, 4, 0},
                    {46, 4, 256},
                    {50, 4, 256}});
  // Table entries are four bytes in the order blue, green, red, zero, so entry 0 is 21, 11, 1, 0.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(d[54 + 4 * i], B[i]);
    EXPECT_EQ(d[55 + 4 * i], G[i]);
    EXPECT_EQ(d[56 + 4 * i], R[i]);
    EXPECT_EQ(d[57 + 4 * i], 0);
  }
  for (size_t i = 54 + 16; i < 1078; ++i) EXPECT_EQ(d[i], 0) << "unused table entries are zeros";
  // Bottom row first: image row 1 holds indices 3, 0, 1.
  const uint8_t rows[] = {3, 0, 1, 0, 0, 1, 2, 0};
  EXPECT_EQ(0, std::memcmp(&d[1078], rows, sizeof rows));
}

TEST(BmpWriters, TwentyFourBitHeaderFieldsAndPixels) {
  // 3x2 with 300 colours: 78 bytes, image data size 0.
  std::vector<uint8_t> R(300), G(300), B(300);
  // The uint8_t casts wrap above 255: entry 299 becomes R 43, G 44, B 45. An index cut down to 8
  // bits would also pick entry 43, whose colour is the same, so what the row check below pins is
  // the channel order and the row order.
  for (int i = 0; i < 300; ++i) {
    R[i] = uint8_t(i);
    G[i] = uint8_t(i + 1);
    B[i] = uint8_t(i + 2);
  }
  const int32_t index[] = {0, 1, 2, 299, 298, 297};
  auto d =
      capture([&](FILE* f) { return bmp_write24(f, 3, 2, R.data(), G.data(), B.data(), index); });
  ASSERT_EQ(d.size(), 78u);
  // Unlike the 8-bit file, this one stores 0 at offset 34 and in both colour counts, has 3780 in
  // the two resolution fields, and starts its pixels right after the 54 header bytes.
  expect_header(d, {{2, 4, 78},
                    {6, 2, 0},
                    {8, 2, 0},
                    {10, 4, 54},
                    {14, 4, 40},
                    {18, 4, 3},
                    {22, 4, 2},
                    {26, 2, 1},
                    {28, 2, 24},
                    {30, 4, 0},
                    {34, 4, 0},
                    {38, 4, 3780},
                    {42, 4, 3780},
                    {46, 4, 0},
                    {50, 4, 0}});
  // Bottom row first, blue green red, then 3 pad bytes.
  const uint8_t row0[] = {45, 44, 43, 44, 43, 42, 43, 42, 41, 0, 0, 0};
  // Compares the first stored row, which is image row 1 with indices 299, 298, 297: 9 colour bytes
  // and 3 of padding.
  EXPECT_EQ(0, std::memcmp(&d[54], row0, sizeof row0));
}

TEST(BmpReader, ReadThenWriteKeepsOrientation) {
  // Widths 1 to 4 go through the four possible pad lengths; 6 is the fixture's usual width.
  for (int w : {1, 2, 3, 4, 6}) {
    SCOPED_TRACE(w);
    BmpImage in = fixture(w, 5), out;
    auto file = encode(in);
    ASSERT_EQ(bmp_parse(file.data(), file.size(), &out).status, BmpStatus::ok);
    expect_same(in, out);
    // Writing the decoded image again must give identical bytes, so header and padding are covered
    // as well as pixels.
    EXPECT_EQ(encode(out), file);
  }
  // The last stored row is the top row of the image.
  auto file = encode(fixture());
  // A row of 6 pixels takes 18 bytes plus 2 of padding, so 4 rows of 20 bytes lie before the top
  // one. Blue is stored first, which puts red at + 2.
  size_t top = 54 + 4 * 20;
  EXPECT_EQ(file[top + 2], 0);   // R of (0, 0)
  EXPECT_EQ(file[top + 1], 100); // G of (0, 0)
}

TEST(BmpReader, TopDownFileHasItsFirstRowAtTheTop) {
  BmpImage in = fixture(), out;
  auto file = encode(in);
  // Reverse the stored rows and negate the height.
  const size_t stride = 20, rows = 5;
  std::vector<uint8_t> flipped(file.begin(), file.begin() + 54);
  // Copies whole strides from last to first: k = 0 takes stored row 4, the top of the image, so
  // the new file lists its rows from the top down.
  for (size_t k = 0; k < rows; ++k)
    flipped.insert(flipped.end(), file.begin() + 54 + (rows - 1 - k) * stride,
                   file.begin() + 54 + (rows - k) * stride);
  // Offset 22 is the height; a negative value marks rows stored from the top. The result must
  // therefore equal the unflipped input.
  put32(flipped, 22, uint32_t(-5));
  ASSERT_EQ(bmp_parse(flipped.data(), flipped.size(), &out).status, BmpStatus::ok);
  expect_same(in, out);
}

TEST(BmpReader, PixelsAreReadFromTheDataOffset) {
  BmpImage in = fixture(), out;
  auto plain = encode(in);
  // A 124-byte info header and a colour table push the pixels to offset 1000.
  std::vector<uint8_t> file(plain.begin(), plain.begin() + 54);
  // The gap is filled with 0xAB, so a reader that took the pixels from offset 54 would return
  // visibly wrong colours.
  file.resize(1000, 0xAB);
  put32(file, 14, 124);
  put32(file, 10, 1000);
  file.insert(file.end(), plain.begin() + 54, plain.end());
  file.insert(file.end(), 17, 0xEE); // extra bytes after the pixels are ignored
  // The size field leaves out the 17 trailing bytes: the file has 1117 bytes and the field says
  // 1100.
  put32(file, 2, uint32_t(file.size()) - 17);
  ASSERT_EQ(bmp_parse(file.data(), file.size(), &out).status, BmpStatus::ok);
  expect_same(in, out);
}

TEST(BmpReader, RefusesWhatItCannotDecode) {
  // The undamaged file has 54 + 5 * 20 = 154 bytes. The cases below change a copy of it, mostly
  // one field at a time, so a refusal can be traced to that change.
  const auto good = encode(fixture());
  struct Case {
    const char* what;
    // A plain function pointer suffices because the lambdas in the table capture nothing.
    void (*damage)(std::vector<uint8_t>&);
    BmpStatus status;
  } cases[] = {
      {"signature", [](std::vector<uint8_t>& d) { d[1] = 'A'; }, BmpStatus::invalid},
      {"empty file", [](std::vector<uint8_t>& d) { d.clear(); }, BmpStatus::invalid},
      {"truncated header", [](std::vector<uint8_t>& d) { d.resize(40); }, BmpStatus::short_file},
      {"info header of 20 bytes", [](std::vector<uint8_t>& d) { put32(d, 14, 20); },
       BmpStatus::invalid},
      {"planes", [](std::vector<uint8_t>& d) { put16(d, 26, 2); }, BmpStatus::invalid},
      {"12 bits", [](std::vector<uint8_t>& d) { put16(d, 28, 12); }, BmpStatus::invalid},
      {"8 bits, no room for a colour table", [](std::vector<uint8_t>& d) { put16(d, 28, 8); },
       BmpStatus::invalid},
      {"embedded JPEG", [](std::vector<uint8_t>& d) { put32(d, 30, 4); }, BmpStatus::invalid},
      {"RLE8 on 24 bits", [](std::vector<uint8_t>& d) { put32(d, 30, 1); }, BmpStatus::invalid},
      {"compressed", [](std::vector<uint8_t>& d) { put32(d, 30, 3); }, BmpStatus::invalid},
      {"width 0", [](std::vector<uint8_t>& d) { put32(d, 18, 0); }, BmpStatus::invalid},
      {"width -6", [](std::vector<uint8_t>& d) { put32(d, 18, uint32_t(-6)); }, BmpStatus::invalid},
      {"height 0", [](std::vector<uint8_t>& d) { put32(d, 22, 0); }, BmpStatus::invalid},
      {"height INT_MIN", [](std::vector<uint8_t>& d) { put32(d, 22, 0x80000000u); },
       BmpStatus::invalid},
      {"pixel count overflow",
       [](std::vector<uint8_t>& d) {
         // 65536 * 32768 is 2^31, one more than a signed 32-bit int can hold, while each side
         // alone is acceptable.
         put32(d, 18, 65536);
         put32(d, 22, 32768);
       },
       BmpStatus::invalid},
      {"offset below 54", [](std::vector<uint8_t>& d) { put32(d, 10, 50); }, BmpStatus::invalid},
      {"offset inside the info header",
       [](std::vector<uint8_t>& d) {
         // The info header would end at 14 + 124 = 138, so a pixel offset of 100 falls within it
         // although it is above 54.
         put32(d, 14, 124);
         put32(d, 10, 100);
       },
       BmpStatus::invalid},
      {"offset beyond the file", [](std::vector<uint8_t>& d) { put32(d, 10, 5000); },
       BmpStatus::invalid},
      {"size field beyond the file",
       [](std::vector<uint8_t>& d) { put32(d, 2, uint32_t(d.size()) + 1); }, BmpStatus::short_file},
      {"last row missing",
       [](std::vector<uint8_t>& d) {
         // Removes one stride of 20 bytes. The size field is lowered to match, so that the missing
         // pixels cause the status and not the case of a size field beyond the file.
         d.erase(d.end() - 20, d.end());
         put32(d, 2, uint32_t(d.size()));
       },
       BmpStatus::short_file},
      {"last byte missing",
       [](std::vector<uint8_t>& d) {
         // The byte removed is padding, since a row is 18 colour bytes plus 2; a file without its
         // final pad byte still counts as short.
         d.pop_back();
         put32(d, 2, uint32_t(d.size()));
       },
       BmpStatus::short_file},
      {"huge image in a tiny file",
       [](std::vector<uint8_t>& d) {
         // 1.6 billion pixels still fit in an int, so the header is valid. The 4.8 billion bytes
         // they need do not fit in 32 bits, and a wrapped size could hide that the file is too
         // short.
         put32(d, 18, 40000);
         put32(d, 22, 40000);
       },
       BmpStatus::short_file},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> d = good;
    c.damage(d);
    BmpImage out;
    BmpResult res = bmp_parse(d.data(), d.size(), &out);
    EXPECT_EQ(res.status, c.status);
    // A reason text is demanded for invalid files; for short ones the status is enough.
    if (c.status == BmpStatus::invalid) {
      EXPECT_FALSE(res.reason.empty());
    }
    // A refused file must leave the output without pixels, so callers never see a partly filled
    // image.
    EXPECT_TRUE(out.R.empty());
  }
}

TEST(BmpReader, ReadsFilesAndReportsUnreadableOnes) {
  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/quorvane-bmp-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string path = std::string(dir) + "/in.bmp";
  const auto file = encode(fixture());
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(file.data(), 1, file.size() - 1, f); // one byte short
  std::fclose(f);
  BmpImage out;
  EXPECT_EQ(bmp_read(path.c_str(), &out).status, BmpStatus::short_file);

  f = std::fopen(path.c_str(), "wb");
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
  ASSERT_EQ(bmp_read(path.c_str(), &out).status, BmpStatus::ok);
  expect_same(fixture(), out);

  EXPECT_EQ(bmp_read((std::string(dir) + "/missing.bmp").c_str(), &out).status,
            BmpStatus::cannot_open);
  // On Linux fopen can open a directory for reading and the failure comes with the first read, yet
  // the result must still be cannot_open.
  EXPECT_EQ(bmp_read(dir, &out).status, BmpStatus::cannot_open);
  // The file goes first because rmdir removes empty directories only.
  unlink(path.c_str());
  rmdir(dir);
}

} // namespace
