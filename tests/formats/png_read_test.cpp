// The PNG reader: every colour type and bit depth, interlaced or not, tRNS
// and alpha composited, ancillary chunks ignored, damaged files refused.
#include <gtest/gtest.h>
#include <png.h>

#include <zlib.h>

#include <cstring>

#include "formats/encode.h"
#include "formats/png_codec.h"
#include "formats/size_check.h"

namespace {

// A palette image counts as one channel, since its samples are indices. Grey falls through to 1 as
// well.
int channels_of(int color_type) {
  return color_type == PNG_COLOR_TYPE_RGB_ALPHA    ? 4
         : color_type == PNG_COLOR_TYPE_RGB        ? 3
         : color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                   : 1;
}

// Deterministic samples below 2^depth (below the palette size for palettes).
PngPicture make(int color_type, int depth, int w, int h, bool interlace) {
  PngPicture s{w, h, color_type, depth, interlace};
  // Below 8 bits a palette gets all 1 << depth entries, but at depth 8 only 200, so indices
  // 200..255 have no entry and samples must stay below them. For 16-bit samples the limit is
  // 65536, whose largest value still fits uint16_t.
  const uint32_t limit =
      color_type == PNG_COLOR_TYPE_PALETTE ? (depth == 8 ? 200u : 1u << depth) : 1u << depth;
  uint32_t state = 12345u + uint32_t(color_type * 100 + depth);
  const size_t count = size_t(w) * h * channels_of(color_type);
  for (size_t i = 0; i < count; ++i) {
    state = state * 1664525u + 1013904223u;
    uint32_t v = (state >> 8) % limit;
    if (i % 7 == 0) v = limit - 1; // the extremes, which rounding must keep
    // Zero wins where both rules hit, so sample 0 is always 0 while sample 7 is the maximum. The
    // key cases below rely on knowing which samples are forced.
    if (i % 11 == 0) v = 0;
    s.samples.push_back(uint16_t(v));
  }
  if (color_type == PNG_COLOR_TYPE_PALETTE)
    for (uint32_t i = 0; i < limit; ++i)
      s.palette.insert(s.palette.end(), {uint8_t(i * 37), uint8_t(255 - i), uint8_t(i * 11 + 3)});
  return s;
}

// Scales by 255 / max with rounding to nearest. At depth 2 a sample of 1 gives (255 + 1) / 3 = 85,
// and at depth 8 the value comes back unchanged. The largest 16-bit product, 65535 * 255 + 32767,
// fits in 32 bits.
uint8_t to8(uint32_t v, int depth) {
  if (depth == 16) return uint8_t((v * 255 + 32767) / 65535);
  const uint32_t max = (1u << depth) - 1;
  return uint8_t((v * 255 + max / 2) / max);
}

// Pixel i as stored: its colour c and alpha *alpha, both scaled to 8 bits.
void stored(const PngPicture& s, size_t i, uint8_t c[3], uint8_t* alpha) {
  const int ch = channels_of(s.color_type);
  const uint16_t* v = &s.samples[i * ch];
  uint8_t a = 255;
  // tRNS holds a key as two bytes a channel, high byte first, whatever the bit depth. It may only
  // be called when trns is not empty, which the tests before each call ensure.
  auto key = [&](int k) { return uint16_t(s.trns[2 * k] << 8 | s.trns[2 * k + 1]); };
  switch (s.color_type) {
    case PNG_COLOR_TYPE_PALETTE:
      std::memcpy(c, &s.palette[3 * v[0]], 3);
      // tRNS may be shorter than the palette; entries past its end keep the alpha of 255 set
      // above.
      if (v[0] < s.trns.size()) a = s.trns[v[0]];
      break;
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      c[0] = c[1] = c[2] = to8(v[0], s.bit_depth);
      if (ch == 2) a = to8(v[1], s.bit_depth);
      // The key is compared with the sample as stored, not with its 8-bit value: at 16 bits many
      // samples scale to the same byte, and only the exact one is transparent.
      if (!s.trns.empty() && v[0] == key(0)) a = 0;
      break;
    default:
      for (int k = 0; k < 3; ++k) c[k] = to8(v[k], s.bit_depth);
      if (ch == 4) a = to8(v[3], s.bit_depth);
      // All three channels must match; a pixel sharing only one or two with the key stays opaque.
      if (!s.trns.empty() && v[0] == key(0) && v[1] == key(1) && v[2] == key(2)) a = 0;
  }
  *alpha = a;
}

// Pixel i as the reader must give it, over background bg.
void expected(const PngPicture& s, size_t i, const uint8_t bg[3], uint8_t rgb[3]) {
  uint8_t c[3], a;
  stored(s, i, c, &a);
  // Adding 127 rounds the division by 255 to nearest. Alpha 255 gives exactly the stored colour
  // and alpha 0 exactly the background; black at alpha 128 over white gives (255 * 127 + 127) /
  // 255 = 127.
  for (int k = 0; k < 3; ++k) rgb[k] = uint8_t((c[k] * a + bg[k] * (255 - a) + 127) / 255);
}

ReadResult decode(const Bytes& file, DecodedImage* img, const ReadOptions& opts = {}) {
  InputStream in = stream_from_memory(file.data(), file.size());
  return png_decode(in, opts, img);
}

// The ASSERTs on the size return from this helper only, not from the calling test, but they keep
// the loop from indexing planes of another size. Wrong pixels are counted so that a bad image
// gives one failure instead of one a pixel.
void expect_pixels(const PngPicture& s, const DecodedImage& img, const uint8_t bg[3]) {
  ASSERT_EQ(img.hsize, s.width);
  ASSERT_EQ(img.vsize, s.height);
  size_t bad = 0;
  for (size_t i = 0; i < size_t(s.width) * s.height; ++i) {
    uint8_t rgb[3];
    expected(s, i, bg, rgb);
    bad += img.R[i] != rgb[0] || img.G[i] != rgb[1] || img.B[i] != rgb[2];
  }
  EXPECT_EQ(bad, 0u);
}

// The bit depths PNG allows for each colour type; other pairs are not valid files.
struct Kind {
  int color_type;
  std::vector<int> depths;
} const kKinds[] = {
    {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}}, {PNG_COLOR_TYPE_RGB, {8, 16}},
    {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}},  {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
    {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}},
};

TEST(PngDecode, EveryColourTypeDepthAndInterlaceGivesExactPixels) {
  const uint8_t white[3] = {255, 255, 255};
  for (const Kind& k : kKinds)
    for (int depth : k.depths)
      for (bool interlace : {false, true})
        // Sizes where some of the seven interlace passes are empty.
        for (auto [w, h] : {std::pair{1, 1}, {2, 3}, {5, 3}, {9, 10}, {33, 17}}) {
          SCOPED_TRACE(testing::Message() << "type " << k.color_type << ", depth " << depth
                                          << (interlace ? ", interlaced " : ", ") << w << "x" << h);
          PngPicture s = make(k.color_type, depth, w, h, interlace);
          DecodedImage img;
          ReadResult res = decode(png_encode(s), &img);
          ASSERT_EQ(res.status, ReadStatus::ok) << res.reason;
          // White is expected without setting a background, so the types with alpha also pin the
          // default of ReadOptions.
          expect_pixels(s, img, white);
        }
}

TEST(PngDecode, TransparencyIsCompositedAndReported) {
  struct Case {
    const char* what;
    PngPicture entry;
    // The two flags are separate: a colour key can only produce alpha 0, so it sets transparent
    // alone, while an alpha channel or a palette's tRNS can also give values in between.
    bool transparent, translucent;
  } cases[] = {
      {"palette tRNS",
       [] {
         PngPicture s = make(PNG_COLOR_TYPE_PALETTE, 4, 6, 5, false);
         s.trns = {0, 128, 255, 7}; // entries 0..3; the rest are opaque
         return s;
       }(),
       true, true},
      {"grey key, 16 bits",
       [] {
         PngPicture s = make(PNG_COLOR_TYPE_GRAY, 16, 6, 5, true);
         // Sample 3 is not one of the forced extremes (3 is no multiple of 7 or 11), and taking
         // the key from the image ensures that at least one pixel matches it.
         s.trns = {uint8_t(s.samples[3] >> 8), uint8_t(s.samples[3])};
         return s;
       }(),
       true, false},
      {"RGB key",
       [] {
         PngPicture s = make(PNG_COLOR_TYPE_RGB, 8, 6, 5, false);
         // The key is the colour of pixel 0. Samples of 8 bits still take two bytes each here, the
         // high one zero.
         s.trns = {0, uint8_t(s.samples[0]), 0, uint8_t(s.samples[1]), 0, uint8_t(s.samples[2])};
         return s;
       }(),
       true, false},
      {"alpha, all opaque",
       [] {
         PngPicture s = make(PNG_COLOR_TYPE_RGB_ALPHA, 16, 6, 5, false);
         for (size_t i = 3; i < s.samples.size(); i += 4) s.samples[i] = 65535;
         return s;
       }(),
       false, false},
      {"16-bit alpha that rounds to opaque",
       [] {
         PngPicture s = make(PNG_COLOR_TYPE_GRAY_ALPHA, 16, 6, 5, false);
         // 65407 is the lowest alpha that still rounds to 255: 65407 * 255 + 32767 is 127 above
         // 65535 * 255, while one less would give 254. Such an image must count as opaque although
         // no stored alpha is the maximum.
         for (size_t i = 1; i < s.samples.size(); i += 2) s.samples[i] = 65535 - 128;
         return s;
       }(),
       false, false},
      {"grey and alpha", make(PNG_COLOR_TYPE_GRAY_ALPHA, 8, 6, 5, true), true, true},
  };
  // The second background differs in every channel, so a mix-up of channels in the blend shows,
  // which white would hide.
  const uint8_t backgrounds[2][3] = {{255, 255, 255}, {10, 200, 30}};
  for (const Case& c : cases)
    for (const auto& bg : backgrounds) {
      SCOPED_TRACE(c.what);
      ReadOptions opts;
      std::memcpy(opts.background, bg, 3);
      DecodedImage img;
      ReadResult res = decode(png_encode(c.entry), &img, opts);
      ASSERT_EQ(res.status, ReadStatus::ok) << res.reason;
      EXPECT_EQ(res.transparent, c.transparent);
      EXPECT_EQ(res.translucent, c.translucent);
      expect_pixels(c.entry, img, bg);
    }
}

// Kept alpha: every form of it lands in the alpha plane with the stored
// colour beside it, and an image opaque everywhere has no alpha plane.
TEST(PngDecode, KeptAlphaComesWithTheStoredColour) {
  struct Case {
    const char* what;
    PngPicture entry;
    bool has_alpha;
  } cases[] = {
      {"palette tRNS",
       [] {
         PngPicture s = make(PNG_COLOR_TYPE_PALETTE, 4, 6, 5, false);
         s.trns = {0, 128, 255, 7};
         return s;
       }(),
       true},
      {"grey key",
       [] {
         PngPicture s = make(PNG_COLOR_TYPE_GRAY, 8, 6, 5, true);
         s.trns = {0, uint8_t(s.samples[3])};
         return s;
       }(),
       true},
      {"RGB key, 16 bits",
       [] {
         PngPicture s = make(PNG_COLOR_TYPE_RGB, 16, 6, 5, false);
         for (int k = 0; k < 3; ++k)
           s.trns.insert(s.trns.end(), {uint8_t(s.samples[k] >> 8), uint8_t(s.samples[k])});
         return s;
       }(),
       true},
      {"grey and alpha", make(PNG_COLOR_TYPE_GRAY_ALPHA, 8, 6, 5, true), true},
      {"RGBA, 16 bits", make(PNG_COLOR_TYPE_RGB_ALPHA, 16, 9, 10, false), true},
      {"RGBA, all opaque",
       [] {
         PngPicture s = make(PNG_COLOR_TYPE_RGB_ALPHA, 8, 6, 5, false);
         for (size_t i = 3; i < s.samples.size(); i += 4) s.samples[i] = 255;
         return s;
       }(),
       false},
      {"RGB", make(PNG_COLOR_TYPE_RGB, 8, 6, 5, false), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadOptions opts;
    opts.keep_alpha = true;
    DecodedImage img;
    ReadResult res = decode(png_encode(c.entry), &img, opts);
    ASSERT_EQ(res.status, ReadStatus::ok) << res.reason;
    // Must stop the test on a mismatch, since the loop below indexes img.A whenever alpha is
    // expected.
    ASSERT_EQ(img.A.empty(), !c.has_alpha);
    size_t bad = 0;
    for (size_t i = 0; i < size_t(img.hsize) * img.vsize; ++i) {
      uint8_t rgb[3], a;
      stored(c.entry, i, rgb, &a);
      // Colours are compared at alpha 0 too, so the reader may not blend or clear what lies under
      // a transparent pixel. Without an alpha plane, the source itself must be opaque at each
      // pixel.
      bad += img.R[i] != rgb[0] || img.G[i] != rgb[1] || img.B[i] != rgb[2] ||
             (c.has_alpha ? img.A[i] != a : a != 255);
    }
    EXPECT_EQ(bad, 0u);
  }
}

TEST(PngDecode, GammaProfileTextAndTimeChunksAreIgnored) {
  // Chunks that would change colours if applied, or fail if parsed: a gamma
  // of 1/5, a profile and a compressed text whose data is no zlib stream.
  const Bytes plain = png_encode(make(PNG_COLOR_TYPE_RGB, 8, 7, 4, false));
  // Chunk 0 is IHDR, so this is the offset just behind it. The colour chunks have to stand there,
  // before the image data.
  const size_t after_ihdr = png_chunks(plain)[1].first;
  Bytes extra(plain.begin(), plain.begin() + after_ihdr);
  const std::string text = "Comment\0plain text";
  for (const Bytes& c :
       {png_chunk("gAMA", {0, 0, 0x4E, 0x20}), png_chunk("iCCP", {'p', 0, 0, 1, 2, 3, 4, 5}),
        png_chunk("sRGB", {0}), png_chunk("tEXt", Bytes(text.begin(), text.end())),
        png_chunk("zTXt", {'k', 0, 0, 9, 9, 9}), png_chunk("tIME", {7, 209, 2, 3, 4, 5, 6})})
    extra.insert(extra.end(), c.begin(), c.end());
  extra.insert(extra.end(), plain.begin() + after_ihdr, plain.end());
  DecodedImage a, b;
  ASSERT_EQ(decode(plain, &a).status, ReadStatus::ok);
  ReadResult res = decode(extra, &b);
  ASSERT_EQ(res.status, ReadStatus::ok) << res.reason;
  EXPECT_EQ(a.R, b.R);
  EXPECT_EQ(a.G, b.G);
  EXPECT_EQ(a.B, b.B);
}

TEST(PngDecode, TruncatedAndCorruptedFilesAreRefusedWithTheReason) {
  for (bool interlace : {false, true}) {
    SCOPED_TRACE(interlace ? "interlaced" : "plain");
    const Bytes good = png_encode(make(PNG_COLOR_TYPE_RGB_ALPHA, 8, 40, 30, interlace));
    const size_t iend = png_chunks(good).back().first;
    // Steps of one up to length 16 cover every cut inside the 8-byte signature and the start of
    // IHDR; later steps grow with the length to keep the number of decodes small. Cuts stop at the
    // end chunk, because everything before it already holds the whole image.
    for (size_t len = 0; len < iend; len += 1 + len / 16) {
      Bytes cut(good.begin(), good.begin() + len);
      DecodedImage img;
      ReadResult res = decode(cut, &img);
      ASSERT_EQ(res.status, ReadStatus::invalid) << len;
      // Searching backwards from position 0 can only match there, so this tests for a prefix.
      EXPECT_EQ(res.reason.rfind("bad PNG: ", 0), 0u) << res.reason;
      EXPECT_TRUE(img.R.empty());
    }
    // Every byte of every chunk is covered by its CRC.
    for (size_t at = 8; at < good.size(); at += 7) {
      Bytes bad = good;
      // XOR with a nonzero value always changes the byte, so no round decodes an undamaged file.
      bad[at] ^= 0x5A;
      DecodedImage img;
      ReadResult res = decode(bad, &img);
      if (at >= iend) continue; // the end chunk is never read
      EXPECT_EQ(res.status, ReadStatus::invalid) << at;
      EXPECT_FALSE(res.reason.empty());
    }
  }
}

// libpng would show such a pixel as black, with only a warning.
TEST(PngDecode, AnIndexBeyondThePaletteIsRefused) {
  const struct Case {
    // The refused cases include the first index past the table (200 of 200), the accepted ones the
    // last index inside it (199 of 200) and a full table, where no index can be out of range.
    int depth, entries;
    uint16_t last; // the index of the last pixel
    bool ok;
  } cases[] = {
      {1, 1, 1, false},     {2, 3, 3, false},    {4, 5, 15, false},
      {8, 200, 200, false}, {8, 200, 199, true}, {4, 16, 15, true},
  };
  for (bool interlace : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "depth " << c.depth << ", index " << c.last << " of "
                                      << c.entries << (interlace ? ", interlaced" : ""));
      PngPicture s{5, 4, PNG_COLOR_TYPE_PALETTE, c.depth, interlace};
      s.samples.assign(20, 0);
      // The bad index sits in the very last pixel, which in an interlaced file belongs to the
      // seventh pass (row 3 is odd). A check that stops early would miss it.
      s.samples.back() = c.last;
      for (int i = 0; i < c.entries; ++i) s.palette.insert(s.palette.end(), {9, 8, 7});
      DecodedImage img;
      ReadResult res = decode(png_encode(s), &img);
      if (c.ok) {
        EXPECT_EQ(res.status, ReadStatus::ok) << res.reason;
        continue;
      }
      EXPECT_EQ(res.status, ReadStatus::invalid);
      EXPECT_EQ(res.reason, "bad PNG: a pixel refers to a colour beyond the palette");
      EXPECT_TRUE(img.R.empty());
    }
}

TEST(PngDecode, TheSizeCheckComesBeforeAnyPixel) {
  // A header claiming 30000x30000 followed by nothing at all.
  Bytes file = png_encode(make(PNG_COLOR_TYPE_RGB, 8, 1, 1, false));
  const auto chunks = png_chunks(file);
  file.resize(chunks[1].first); // signature and IHDR, then the start of a first IDAT
  // The chunk announces 0x1000 bytes and delivers none, so a reader that went on to the pixels
  // would run out of data. The header itself is needed because libpng's png_read_info reads on
  // until it meets the first IDAT.
  file.insert(file.end(), {0, 0, 0x10, 0, 'I', 'D', 'A', 'T'});
  // IHDR's data starts at 16, after the 8-byte signature, 4 bytes of length and 4 of type: width
  // at 16, height at 20, both high byte first. 0x7530 is 30000.
  for (int at : {16, 20}) file[at] = 0, file[at + 1] = 0, file[at + 2] = 0x75, file[at + 3] = 0x30;
  // The CRC covers the type and the 13 data bytes, 17 from offset 12, and is stored right behind
  // them at 29. Without renewing it the header would be refused as damaged before its size
  // mattered.
  const uint32_t crc = uint32_t(crc32(0, &file[12], 17));
  for (int i = 0; i < 4; ++i) file[29 + i] = uint8_t(crc >> (24 - 8 * i));
  SizeRefusal refusal{30000, 30000};
  DecodedImage img;
  ReadResult res = decode(file, &img, refusal.options());
  refusal.expect_refused(res, img);
}

} // namespace
