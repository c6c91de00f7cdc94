// The JPEG reader: colour and grey to RGB, progressive equal to baseline,
// CMYK refused, damaged files refused with the library's reason.
#include <gtest/gtest.h>

#include <cstdlib>

#include "formats/encode.h"
#include "formats/jpeg_codec.h"
#include "formats/size_check.h"

namespace {

// A smooth picture with one sharp edge: red rises to the right, green
// downwards, blue is high on the left half only.
JpegPicture picture(int components, int w = 40, int h = 24, bool progressive = false) {
  JpegPicture s{w, h, components, 92, progressive};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t px[4] = {uint8_t(x * 255 / w), uint8_t(y * 255 / h),
                             uint8_t(x < w / 2 ? 220 : 20), uint8_t(40)};
      if (components == 1)
        s.samples.push_back(uint8_t((px[0] + px[1]) / 2));
      else
        s.samples.insert(s.samples.end(), px, px + components);
    }
  return s;
}

ReadResult decode(const Bytes& file, DecodedImage* img, const ReadOptions& opts = {}) {
  InputStream in = stream_from_memory(file.data(), file.size());
  return jpeg_decode(in, opts, img);
}

TEST(JpegDecode, ColourAndGreyDecodeCloseToTheirSource) {
  for (int components : {3, 1}) {
    SCOPED_TRACE(components);
    const JpegPicture s = picture(components);
    DecodedImage img;
    ReadResult res = decode(jpeg_encode(s), &img);
    ASSERT_EQ(res.status, ReadStatus::ok) << res.reason;
    ASSERT_EQ(img.hsize, 40);
    ASSERT_EQ(img.vsize, 24);
    EXPECT_FALSE(res.transparent || res.translucent);
    long worst = 0;
    for (size_t i = 0; i < img.R.size(); ++i) {
      const uint8_t* src = &s.samples[i * components];
      const uint8_t want[3] = {src[0], src[components == 3 ? 1 : 0], src[components == 3 ? 2 : 0]};
      const uint8_t got[3] = {img.R[i], img.G[i], img.B[i]};
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::labs(long(got[c]) - want[c]));
      if (components == 1) {
        EXPECT_EQ(img.R[i], img.G[i]);
        EXPECT_EQ(img.R[i], img.B[i]);
      }
    }
    EXPECT_LT(worst, 48) << "channels in the wrong order would be far off";
  }
}

TEST(JpegDecode, ProgressiveGivesTheSamePixelsAsBaseline) {
  // The same quantized coefficients, only sent in another order.
  for (int components : {3, 1}) {
    DecodedImage base, prog;
    ASSERT_EQ(decode(jpeg_encode(picture(components, 50, 35)), &base).status, ReadStatus::ok);
    ReadResult res = decode(jpeg_encode(picture(components, 50, 35, true)), &prog);
    ASSERT_EQ(res.status, ReadStatus::ok) << res.reason;
    EXPECT_EQ(base.R, prog.R);
    EXPECT_EQ(base.G, prog.G);
    EXPECT_EQ(base.B, prog.B);
  }
}

// Plain CMYK, and CMYK as most programs write it (YCCK), which must be named
// as what the user knows it for.
TEST(JpegDecode, CmykIsRefusedWithAClearReason) {
  for (bool ycck : {false, true}) {
    JpegPicture cmyk = picture(4);
    cmyk.ycck = ycck;
    DecodedImage img;
    ReadResult res = decode(jpeg_encode(cmyk), &img);
    EXPECT_EQ(res.status, ReadStatus::invalid);
    EXPECT_EQ(res.reason, std::string("unsupported JPEG: ") +
                              (ycck ? "CMYK stored as YCCK" : "CMYK") +
                              " (only greyscale and colour images are read)");
    EXPECT_TRUE(img.R.empty());
  }
}

// Arithmetic coding stores the same coefficients as Huffman coding. Its data
// may end well before the last row, the rest implied by the zeros a decoder
// reads past the end: here a picture whose lower part is flat, whose end
// marker the decoder meets two rows of blocks in.
TEST(JpegDecode, ArithmeticCodingGivesTheSamePixelsAsHuffman) {
  JpegPicture flat_below = picture(3, 64, 256);
  std::fill(flat_below.samples.begin() + 64 * 16 * 3, flat_below.samples.end(), uint8_t(90));
  for (const JpegPicture& base : {picture(3, 50, 35), picture(1, 50, 35), flat_below})
    for (bool progressive : {false, true}) {
      SCOPED_TRACE(testing::Message() << base.width << "x" << base.height << " " << base.components
                                      << (progressive ? " progressive" : ""));
      JpegPicture arith = base;
      arith.progressive = progressive;
      arith.arithmetic = true;
      DecodedImage huffman, arithmetic;
      ASSERT_EQ(decode(jpeg_encode(base), &huffman).status, ReadStatus::ok);
      ReadResult res = decode(jpeg_encode(arith), &arithmetic);
      ASSERT_EQ(res.status, ReadStatus::ok) << res.reason;
      EXPECT_EQ(huffman.R, arithmetic.R);
      EXPECT_EQ(huffman.G, arithmetic.G);
      EXPECT_EQ(huffman.B, arithmetic.B);
    }
}

TEST(JpegDecode, TruncatedAndCorruptedFilesAreRefusedWithTheReason) {
  for (int kind = 0; kind < 4; ++kind) {
    const bool progressive = kind % 2, arithmetic = kind / 2;
    SCOPED_TRACE(testing::Message() << (progressive ? "progressive" : "baseline")
                                    << (arithmetic ? ", arithmetic" : ""));
    JpegPicture p = picture(3, 48, 40, progressive);
    p.arithmetic = arithmetic;
    const Bytes good = jpeg_encode(p);
    for (size_t len = 0; len + 2 < good.size(); len += 1 + len / 16) {
      Bytes cut(good.begin(), good.begin() + len);
      DecodedImage img;
      ReadResult res = decode(cut, &img);
      ASSERT_EQ(res.status, ReadStatus::invalid) << len;
      EXPECT_EQ(res.reason.rfind("bad JPEG: ", 0), 0u) << res.reason;
      EXPECT_TRUE(img.R.empty());
    }
    // Damage anywhere: decoded (where only a value changed) or refused.
    int refused = 0;
    for (size_t at = 2; at < good.size(); at += 5) {
      Bytes bad = good;
      bad[at] ^= 0xA5;
      DecodedImage img;
      ReadResult res = decode(bad, &img);
      if (res.status == ReadStatus::ok) {
        EXPECT_EQ(img.R.size(), size_t(img.hsize) * img.vsize);
      } else {
        ++refused;
        EXPECT_EQ(res.status, ReadStatus::invalid);
        EXPECT_FALSE(res.reason.empty());
      }
    }
    EXPECT_GT(refused, 0);
  }
}

// The file up to the first marker after its first scan's data, then the end
// marker.
Bytes first_scan_only(const Bytes& file) {
  size_t at = 2;
  while (file[at + 1] != 0xDA) at += 2 + (file[at + 2] << 8 | file[at + 3]);
  at += 2 + (file[at + 2] << 8 | file[at + 3]);
  while (!(file[at] == 0xFF && file[at + 1] != 0 && (file[at + 1] & 0xF8) != 0xD0)) ++at;
  Bytes cut(file.begin(), file.begin() + at);
  cut.insert(cut.end(), {0xFF, 0xD9});
  return cut;
}

// A file that ends after its first scan is complete to the decoder, which
// would guess the rest: a blur of a progressive file, components missing
// from one of a scan per component.
TEST(JpegDecode, AFileEndingBeforeItsLastScanIsRefused) {
  JpegPicture progressive = picture(3, 50, 35, true);
  JpegPicture per_component = picture(3, 50, 35);
  per_component.scans = {{{0}}, {{1}}, {{2}}};
  DecodedImage base, whole;
  ASSERT_EQ(decode(jpeg_encode(picture(3, 50, 35)), &base).status, ReadStatus::ok);
  ReadResult res = decode(jpeg_encode(per_component), &whole);
  ASSERT_EQ(res.status, ReadStatus::ok) << res.reason;
  EXPECT_EQ(whole.G, base.G);
  for (bool arithmetic : {false, true})
    for (JpegPicture* p : {&progressive, &per_component}) {
      SCOPED_TRACE(testing::Message()
                   << (p == &progressive ? "progressive" : "a scan per component")
                   << (arithmetic ? ", arithmetic" : ""));
      p->arithmetic = arithmetic;
      DecodedImage img;
      res = decode(first_scan_only(jpeg_encode(*p)), &img);
      EXPECT_EQ(res.status, ReadStatus::invalid);
      EXPECT_EQ(res.reason, "bad JPEG: the file ends before its last scan");
      EXPECT_TRUE(img.R.empty());
    }
}

// Each scan costs a pass over its blocks, however little data it holds. A
// script of one scan a coefficient is read; one that sends every bit of
// every coefficient in a scan of its own, 694 scans of next to nothing, is
// refused before it has cost a tenth of its passes.
TEST(JpegDecode, ScansAreBoundedByTheImagesSizeAndData) {
  JpegPicture each_coefficient = picture(1, 1024, 1024, false);
  JpegPicture each_bit = each_coefficient;
  each_coefficient.scans.push_back({{0}, 0, 0, 0, 0});
  for (int k = 1; k < 64; ++k) each_coefficient.scans.push_back({{0}, k, k, 0, 0});
  for (int al = 10; al >= 0; --al) each_bit.scans.push_back({{0}, 0, 0, al == 10 ? 0 : al + 1, al});
  for (int k = 1; k < 64; ++k)
    for (int al = 10; al >= 0; --al)
      each_bit.scans.push_back({{0}, k, k, al == 10 ? 0 : al + 1, al});
  DecodedImage base, img;
  ASSERT_EQ(decode(jpeg_encode(picture(1, 1024, 1024)), &base).status, ReadStatus::ok);
  ReadResult res = decode(jpeg_encode(each_coefficient), &img);
  ASSERT_EQ(res.status, ReadStatus::ok) << res.reason;
  EXPECT_EQ(img.R, base.R);
  res = decode(jpeg_encode(each_bit), &img);
  EXPECT_EQ(res.status, ReadStatus::invalid);
  EXPECT_EQ(res.reason, "bad JPEG: more scans than the data of an image of its size can need");
  EXPECT_TRUE(img.R.empty());
}

TEST(JpegDecode, TheSizeCheckComesBeforeAnyPixel) {
  Bytes file = jpeg_encode(picture(3, 16, 16));
  // Patch the frame header to claim 30000x30000 and cut the file after it.
  size_t sof = 2;
  while (!(file[sof] == 0xFF && file[sof + 1] == 0xC0))
    sof += 2 + (file[sof + 2] << 8 | file[sof + 3]);
  file[sof + 5] = 0x75, file[sof + 6] = 0x30, file[sof + 7] = 0x75, file[sof + 8] = 0x30;
  SizeRefusal refusal{30000, 30000};
  DecodedImage img;
  ReadResult res = decode(file, &img, refusal.options());
  refusal.expect_refused(res, img);
}

} // namespace
