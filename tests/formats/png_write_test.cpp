// The PNG writer: bit depth by palette size, the palette in order, pixels
// equal to palette lookups, reproducible bytes, write failures reported.
#include <gtest/gtest.h>
#include <png.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/encode.h"
#include "formats/png_codec.h"

namespace {

bool append(void* user, const uint8_t* data, size_t size) {
  static_cast<Bytes*>(user)->insert(static_cast<Bytes*>(user)->end(), data, data + size);
  return true;
}

// A 7x5 image over n colours: index (x*3 + y*5) mod n; colour i is
// (i, 255 - i, i*7 mod 256).
struct Quantized {
  int n;
  std::vector<uint8_t> R, G, B;
  std::vector<int32_t> index;
  explicit Quantized(int colours) : n(colours) {
    for (int i = 0; i < n; ++i) {
      R.push_back(uint8_t(i)), G.push_back(uint8_t(255 - i)), B.push_back(uint8_t(i * 7));
    }
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) index.push_back((x * 3 + y * 5) % n);
  }
  Bytes write() const {
    Bytes out;
    PngSink sink;
    sink.write = append;
    sink.user = &out;
    std::string error;
    const bool ok =
        n <= 256
            ? png_write_palette(sink, 7, 5, R.data(), G.data(), B.data(), n, index.data(), &error)
            : png_write_rgb(sink, 7, 5, R.data(), G.data(), B.data(), index.data(), &error);
    EXPECT_TRUE(ok) << error;
    return out;
  }
};

struct Read {
  png_uint_32 w = 0, h = 0;
  int depth = 0, type = 0;
  std::vector<png_color> palette;
  std::vector<Bytes> rows; // unpacked to a byte per sample
};

// Reads with libpng itself, no transformations but unpacking.
Read read_png(const Bytes& file) {
  Read r;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  struct Src {
    const Bytes* d;
    size_t at;
  } src{&file, 0};
  png_set_read_fn(png, &src, [](png_structp p, png_bytep dst, size_t n) {
    auto* s = static_cast<Src*>(png_get_io_ptr(p));
    if (s->at + n > s->d->size()) png_error(p, "short");
    std::memcpy(dst, s->d->data() + s->at, n);
    s->at += n;
  });
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    ADD_FAILURE() << "libpng could not read the output";
    return r;
  }
  png_read_info(png, info);
  png_get_IHDR(png, info, &r.w, &r.h, &r.depth, &r.type, nullptr, nullptr, nullptr);
  png_colorp pal = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &pal, &count)) r.palette.assign(pal, pal + count);
  png_set_packing(png);
  png_read_update_info(png, info);
  r.rows.assign(r.h, Bytes(png_get_rowbytes(png, info)));
  for (Bytes& row : r.rows) png_read_row(png, row.data(), nullptr);
  png_read_end(png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  return r;
}

TEST(PngWrite, PaletteDepthFollowsTheColourCountAndIndicesAreKept) {
  struct Case {
    int colours, depth;
  } cases[] = {{2, 1}, {3, 2}, {4, 2}, {5, 4}, {16, 4}, {17, 8}, {256, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colours);
    Quantized q(c.colours);
    const Bytes file = q.write();
    Read r = read_png(file);
    EXPECT_EQ(r.type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(r.depth, c.depth);
    ASSERT_EQ(r.palette.size(), size_t(c.colours));
    for (int i = 0; i < c.colours; ++i) {
      EXPECT_EQ(r.palette[i].red, q.R[i]);
      EXPECT_EQ(r.palette[i].green, q.G[i]);
      EXPECT_EQ(r.palette[i].blue, q.B[i]);
    }
    ASSERT_EQ(r.rows.size(), 5u);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) EXPECT_EQ(r.rows[y][x], q.index[y * 7 + x]) << x << "," << y;
    for (const auto& [at, type] : png_chunks(file)) {
      EXPECT_NE(type, "tIME");
      EXPECT_NE(type, "tRNS");
    }
  }
}

// A larger image than the compressor's segment, of noise like a dithered
// photograph, flat bands and repeated rows, decodes to its palette and
// indices at every bit depth, with the same bytes for any thread count.
TEST(PngWrite, LargePaletteImagesDecodeToTheSamePaletteAndIndices) {
  constexpr int w = 613, h = 437;
  for (int colours : {2, 3, 16, 200}) {
    SCOPED_TRACE(colours);
    Quantized q(colours);
    q.index.assign(size_t(w) * h, 0);
    uint32_t state = uint32_t(colours);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        state = state * 1664525u + 1013904223u;
        int32_t& k = q.index[size_t(y) * w + x];
        if (y % 50 > 40 && y > 0) {
          k = q.index[size_t(y - 1) * w + x];
        } else if (x < w / 2) {
          k = int32_t((state >> 16) % uint32_t(colours));
        } else {
          k = (y / 16 + x / 100) % colours;
        }
      }
    std::string error;
    Bytes one, four;
    for (auto [threads, file] : {std::pair{1, &one}, std::pair{4, &four}}) {
      PngSink sink;
      sink.write = append;
      sink.user = file;
      ASSERT_TRUE(png_write_palette(sink, w, h, q.R.data(), q.G.data(), q.B.data(), colours,
                                    q.index.data(), &error, threads))
          << error;
    }
    EXPECT_EQ(one, four);
    Read r = read_png(one);
    ASSERT_EQ(r.palette.size(), size_t(colours));
    for (int i = 0; i < colours; ++i) {
      EXPECT_EQ(r.palette[i].red, q.R[i]);
      EXPECT_EQ(r.palette[i].green, q.G[i]);
      EXPECT_EQ(r.palette[i].blue, q.B[i]);
    }
    ASSERT_EQ(r.rows.size(), size_t(h));
    size_t wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) wrong += r.rows[y][x] != q.index[size_t(y) * w + x];
    EXPECT_EQ(wrong, 0u);
  }
}

TEST(PngWrite, AboveTwoHundredFiftySixColoursPixelsArePaletteColours) {
  Quantized q(300);
  Read r = read_png(q.write());
  EXPECT_EQ(r.type, PNG_COLOR_TYPE_RGB);
  EXPECT_EQ(r.depth, 8);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      const int k = q.index[y * 7 + x];
      EXPECT_EQ(r.rows[y][3 * x], q.R[k]);
      EXPECT_EQ(r.rows[y][3 * x + 1], q.G[k]);
      EXPECT_EQ(r.rows[y][3 * x + 2], q.B[k]);
    }
}

// Tall enough that the normal compression picks its filters on a sample of
// the rows and compresses on threads: every row decodes at both
// compressions, with the same bytes for any thread count. The first rows are
// noise (no filter helps), the rest smooth (adaptive filters win).
TEST(PngWrite, TallRgbImagesDecodeToPaletteColoursWithTheSameBytesOnAnyThreads) {
  constexpr int w = 37, h = 1100;
  Quantized q(300);
  q.index.resize(size_t(w) * h);
  uint32_t state = 5;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      state = state * 1664525u + 1013904223u;
      q.index[size_t(y) * w + x] = y < 300 ? int32_t((state >> 16) % 300) : (x + y / 3) % 300;
    }
  for (PngCompression compression : {PngCompression::normal, PngCompression::best}) {
    Bytes files[2];
    for (int t = 0; t < 2; ++t) {
      PngSink sink;
      sink.write = append;
      sink.user = &files[t];
      std::string error;
      ASSERT_TRUE(png_write_rgb(sink, w, h, q.R.data(), q.G.data(), q.B.data(), q.index.data(),
                                &error, compression, t == 0 ? 1 : 4))
          << error;
    }
    EXPECT_EQ(files[0], files[1]);
    Read r = read_png(files[0]);
    ASSERT_EQ(r.rows.size(), size_t(h));
    size_t wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int k = q.index[size_t(y) * w + x];
        wrong += r.rows[y][3 * x] != q.R[k] || r.rows[y][3 * x + 1] != q.G[k] ||
                 r.rows[y][3 * x + 2] != q.B[k];
      }
    EXPECT_EQ(wrong, 0u);
  }
}

TEST(PngWrite, SameImageSameBytesToAFileOrACallback) {
  for (int colours : {16, 300}) {
    Quantized q(colours);
    const Bytes a = q.write();
    EXPECT_EQ(a, q.write());
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    PngSink sink;
    sink.file = f;
    std::string error;
    ASSERT_TRUE(colours <= 256 ? png_write_palette(sink, 7, 5, q.R.data(), q.G.data(), q.B.data(),
                                                   colours, q.index.data(), &error)
                               : png_write_rgb(sink, 7, 5, q.R.data(), q.G.data(), q.B.data(),
                                               q.index.data(), &error));
    std::fclose(f);
    EXPECT_EQ(Bytes(buf, buf + len), a);
    std::free(buf);
  }
}

TEST(PngWrite, AFailedWriteIsReported) {
  Quantized q(16);
  std::string error;
  PngSink refusing;
  refusing.write = [](void*, const uint8_t*, size_t) { return false; };
  EXPECT_FALSE(png_write_palette(refusing, 7, 5, q.R.data(), q.G.data(), q.B.data(), 16,
                                 q.index.data(), &error));
  EXPECT_EQ(error, "write failed");
  // A stream open for reading only refuses every write.
  FILE* readonly = std::tmpfile();
  ASSERT_TRUE(readonly);
  FILE* f = fdopen(dup(fileno(readonly)), "r");
  std::fclose(readonly);
  std::setvbuf(f, nullptr, _IONBF, 0);
  PngSink sink;
  sink.file = f;
  EXPECT_FALSE(png_write_palette(sink, 7, 5, q.R.data(), q.G.data(), q.B.data(), 16, q.index.data(),
                                 &error));
  EXPECT_EQ(error, std::strerror(EBADF));
  std::fclose(f);
}

} // namespace
