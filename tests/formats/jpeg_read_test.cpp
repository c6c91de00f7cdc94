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

TEST(JpegDecode, TruncatedAndCorruptedFilesAreRefusedWithTheReason) {
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    const Bytes good = jpeg_encode(picture(3, 48, 40, progressive));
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
