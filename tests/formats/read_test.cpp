// Format recognition by content, streams that are pipes or endless, and the
// read bound on streams that never end.
#include "formats/read.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "formats/bmp.h"
#include "formats/encode.h"

namespace {

TEST(ImageFormat, RecognisedByTheFirstBytesOnly) {
  struct Case {
    std::string head;
    ImageFormat format;
  } cases[] = {
      {"BM", ImageFormat::bmp},
      {"BMxxxx", ImageFormat::bmp},
      {"\x89PNG\r\n\x1a\n", ImageFormat::png},
      {"\x89PNG\r\n\x1a", ImageFormat::unknown},   // cut signature
      {"\x89PNG\n\x1a\n\n", ImageFormat::unknown}, // line ends translated
      {"\xff\xd8\xff\xe0", ImageFormat::jpeg},
      {"\xff\xd8", ImageFormat::unknown},
      {"BA", ImageFormat::unknown},
      {"GIF89a", ImageFormat::gif},
      {"GIF87a", ImageFormat::gif},
      {"GIF89", ImageFormat::unknown},
      {"GIF90a", ImageFormat::unknown},
      {"", ImageFormat::unknown},
  };
  for (const Case& c : cases)
    EXPECT_EQ(image_format(reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size()),
              c.format)
        << c.head;
}

TEST(ImageRead, EachFormatByContentWhateverTheName) {
  PngPicture entry{3, 2, PNG_COLOR_TYPE_RGB, 8};
  entry.samples = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  const Bytes png = png_encode(entry);
  JpegPicture js{8, 8, 3};
  js.samples.assign(8 * 8 * 3, 128);
  const Bytes jpeg = jpeg_encode(js);
  Bytes bmp;
  {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    const uint8_t pal[3] = {1, 2, 3};
    const int32_t index[6] = {};
    bmp_write24(f, 3, 2, pal, pal, pal, index);
    std::fclose(f);
    bmp.assign(buf, buf + len);
    std::free(buf);
  }
  struct Case {
    const Bytes* data;
    ImageFormat format;
    int w, h;
  } cases[] = {{&png, ImageFormat::png, 3, 2},
               {&jpeg, ImageFormat::jpeg, 8, 8},
               {&bmp, ImageFormat::bmp, 3, 2}};
  char dir[] = "/tmp/quorvane-read-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string path = std::string(dir) + "/picture.gif"; // the name says nothing
  for (const Case& c : cases) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(c.data->data(), 1, c.data->size(), f);
    std::fclose(f);
    DecodedImage img;
    ImageFormat format;
    ReadResult res = image_read_path(path.c_str(), ReadOptions{}, &img, &format);
    ASSERT_EQ(res.status, ReadStatus::ok) << res.reason;
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(img.hsize, c.w);
    EXPECT_EQ(img.vsize, c.h);
  }
  unlink(path.c_str());
  DecodedImage img;
  EXPECT_EQ(image_read_path(dir, ReadOptions{}, &img).status, ReadStatus::cannot_open);
  rmdir(dir);
}

// Endless streams that are no image are refused after their first bytes.
TEST(ImageRead, EndlessStreamsOfOtherKindsAreRefusedAtOnce) {
  struct Case {
    const char* command;
    const char* reason;
  } cases[] = {
      {"cat /dev/zero", "not a BMP, PNG, JPEG or GIF file"},
      {"yes", "not a BMP, PNG, JPEG or GIF file"},
      {"printf ''", "an empty file, not an image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    FILE* pipe = popen(c.command, "r");
    ASSERT_TRUE(pipe);
    InputStream in = stream_from_file(pipe);
    DecodedImage img;
    ReadResult res = image_decode(in, ReadOptions{}, &img);
    EXPECT_EQ(res.status, ReadStatus::invalid);
    EXPECT_EQ(res.reason, c.reason);
    EXPECT_LE(in.consumed, 16u);
    pclose(pipe);
  }
  for (const char* device : {"/dev/zero", "/dev/urandom"}) {
    DecodedImage img;
    ReadResult res = image_read_path(device, ReadOptions{}, &img);
    EXPECT_EQ(res.status, ReadStatus::invalid) << device;
  }
}

// A stream that gives a PNG's signature and header and then chunks for ever:
// reading stops at the bound of what such an image can need.
struct EndlessPng {
  Bytes head;
  uint8_t chunk[12] = {0, 0, 0, 0, 'p', 'r', 'I', 'v'}; // empty, of a private kind
  size_t at = 0;
  static ssize_t read(void* cookie, char* buf, size_t size) {
    auto* self = static_cast<EndlessPng*>(cookie);
    for (size_t i = 0; i < size; ++i, ++self->at) {
      buf[i] =
          char(self->at < self->head.size() ? self->head[self->at]
                                            : self->chunk[(self->at - self->head.size()) % 12]);
    }
    return ssize_t(size);
  }
};

TEST(ImageRead, AnEndlessPngIsCutAtItsBound) {
  PngPicture entry{2, 2, PNG_COLOR_TYPE_RGB, 8};
  entry.samples.assign(12, 9);
  const Bytes png = png_encode(entry);
  EndlessPng source;
  source.head.assign(png.begin(), png.begin() + png_chunks(png)[1].first);
  // A valid CRC: each chunk is a well-formed one that readers skip.
  const uint32_t crc = uint32_t(crc32(0, source.chunk + 4, 4));
  for (int i = 0; i < 4; ++i) source.chunk[8 + i] = uint8_t(crc >> (24 - 8 * i));
  cookie_io_functions_t io = {EndlessPng::read, nullptr, nullptr, nullptr};
  FILE* f = fopencookie(&source, "r", io);
  ASSERT_TRUE(f);
  DecodedImage img;
  InputStream in = stream_from_file(f);
  ReadResult res = image_decode(in, ReadOptions{}, &img);
  std::fclose(f);
  EXPECT_EQ(res.status, ReadStatus::invalid);
  EXPECT_FALSE(res.reason.empty());
  EXPECT_LT(in.consumed, uint64_t(40) << 20);
}

// A file of nothing but a header claiming w x h pixels: a PNG up to the
// first IDAT's length and type, a JPEG up to the end of its first scan
// header.
Bytes png_header_only(uint32_t w, uint32_t h, int color_type, int depth) {
  Bytes file = png_encode(PngPicture{1, 1, color_type, depth, false, {1, 2, 3, 4}});
  file.resize(png_chunks(file)[1].first + 8);
  for (int i = 0; i < 4; ++i) file[16 + i] = uint8_t(w >> (24 - 8 * i));
  for (int i = 0; i < 4; ++i) file[20 + i] = uint8_t(h >> (24 - 8 * i));
  const uint32_t crc = uint32_t(crc32(0, &file[12], 17));
  for (int i = 0; i < 4; ++i) file[29 + i] = uint8_t(crc >> (24 - 8 * i));
  return file;
}

Bytes jpeg_header_only(uint16_t w, uint16_t h, bool progressive) {
  JpegPicture js{16, 16, 3, 90, progressive};
  js.samples.assign(16 * 16 * 3, 77);
  Bytes file = jpeg_encode(js);
  size_t at = 2;
  while (file[at + 1] != 0xDA) {
    if (file[at + 1] == 0xC0 || file[at + 1] == 0xC2) {
      file[at + 5] = uint8_t(h >> 8), file[at + 6] = uint8_t(h);
      file[at + 7] = uint8_t(w >> 8), file[at + 8] = uint8_t(w);
    }
    at += 2 + (file[at + 2] << 8 | file[at + 3]);
  }
  file.resize(at + 2 + (file[at + 2] << 8 | file[at + 3]));
  return file;
}

// Refused for the missing data, in a child whose peak memory is measured:
// gigabytes of planes for rows that never come must not be touched.
TEST(ImageRead, AHeaderWithoutItsDataIsRefusedWithoutTouchingThePlanes) {
  const struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"PNG, 16-bit RGBA", png_header_only(16000, 16000, PNG_COLOR_TYPE_RGB_ALPHA, 16)},
      {"baseline JPEG", jpeg_header_only(16000, 16000, false)},
      {"progressive JPEG", jpeg_header_only(16000, 16000, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      InputStream in = stream_from_memory(c.file.data(), c.file.size());
      DecodedImage img;
      ReadOptions opts;
      opts.keep_alpha = true; // an alpha plane as well, where the file has alpha
      const ReadResult res = image_decode(in, opts, &img);
      _exit(res.status == ReadStatus::invalid ? 0 : 1);
    }
    int status = 0;
    struct rusage use = {};
    ASSERT_EQ(wait4(child, &status, 0, &use), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "not refused";
#if !QUORVANE_SANITIZED
    EXPECT_LT(use.ru_maxrss, 200 * 1024) << "KiB at the peak"; // the planes alone: 768 MB
#endif
  }
}

} // namespace
