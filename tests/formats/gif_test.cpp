// GIF writer and reader: what giflib decodes of our files, the table size,
// the animation's extensions, and the first frame of a file.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/gif_codec.h"
#include "formats/read.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A 5x3 image of K colours: index (x + 2y) mod K, no symmetry to hide a flip.
struct Indexed {
  int32_t w = 5, h = 3, K;
  std::vector<uint8_t> R, G, B;
  std::vector<int32_t> index;
  // shift moves the pattern along by that many indices, giving frames that differ under one
  // palette. Red wraps above 255: entry 37 is 260 - 256 = 4.
  explicit Indexed(int k, int shift = 0) : K(k) {
    for (int i = 0; i < K; ++i) {
      R.push_back(uint8_t(i * 7 + 1));
      G.push_back(uint8_t(255 - i));
      B.push_back(uint8_t(i * 3));
    }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) index.push_back((x + 2 * y + shift) % K);
  }
  // The layout borrows the palette pointers, so the Indexed object has to outlive it.
  GifLayout Layout() const {
    GifLayout l;
    l.hsize = w;
    l.vsize = h;
    l.palR = R.data();
    l.palG = G.data();
    l.palB = B.data();
    l.K = K;
    return l;
  }
};

Bytes Write(const GifLayout& layout, const std::vector<const int32_t*>& frames) {
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  std::string error;
  EXPECT_TRUE(gif_write(f, layout, frames, &error)) << error;
  std::fclose(f);
  Bytes bytes(data, data + size);
  std::free(data);
  return bytes;
}

// Read callback for giflib: the pair holds the file and the current position. Near the end it
// returns fewer bytes than asked for, which giflib takes as a failed read.
int ReadMemory(GifFileType* gif, GifByteType* dst, int n) {
  auto* in = static_cast<std::pair<const Bytes*, size_t>*>(gif->UserData);
  const int left = int(in->first->size() - in->second);
  const int take = n < left ? n : left;
  std::copy_n(in->first->data() + in->second, take, dst);
  in->second += size_t(take);
  return take;
}

TEST(Gif, GiflibDecodesTheIndicesAndTheSmallestTable) {
  const struct {
    int K, bits;
  } cases[] = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {16, 4}, {17, 5}, {255, 8}, {256, 8}};
  // bits is the smallest table exponent that holds K colours, and at least 1: 5 colours need 3
  // bits (8 entries), 17 need 5 (32 entries).
  for (const auto [K, bits] : cases) {
    SCOPED_TRACE(K);
    EXPECT_EQ(GifTableBits(K), bits);
    const Indexed img(K);
    const Bytes gif = Write(img.Layout(), {img.index.data()});
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF87a"); // no extension needed
    EXPECT_EQ(gif[10] & 7, bits - 1);                               // the global table's size field
    std::pair<const Bytes*, size_t> in{&gif, 0};
    int error = 0;
    GifFileType* file = DGifOpen(&in, ReadMemory, &error);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(DGifSlurp(file), GIF_OK);
    ASSERT_EQ(file->ImageCount, 1);
    const SavedImage& frame = file->SavedImages[0];
    for (size_t p = 0; p < img.index.size(); ++p) EXPECT_EQ(frame.RasterBits[p], img.index[p]) << p;
    // Compares just the K real colours, since the table is rounded up to a power of two: with K =
    // 5 it has 8 entries. The pixels alone would not cover it, as x + 2y never exceeds 8.
    for (int k = 0; k < K; ++k) {
      EXPECT_EQ(file->SColorMap->Colors[k].Red, img.R[size_t(k)]);
      EXPECT_EQ(file->SColorMap->Colors[k].Blue, img.B[size_t(k)]);
    }
    DGifCloseFile(file, &error);
    // The same arguments, the same bytes.
    EXPECT_EQ(Write(img.Layout(), {img.index.data()}), gif);
  }
}

TEST(Gif, AnAnimationHasItsFramesDelaysAndLoop) {
  // The same six colours with shifted patterns, so the first pixel is 0, 1 and 2 in turn, and a
  // repeated or swapped frame is noticed.
  const Indexed a(6, 0), b(6, 1), c(6, 2);
  GifLayout layout = a.Layout();
  layout.animated = true;
  layout.delay = 25;
  layout.loop = 3;
  const Bytes gif = Write(layout, {a.index.data(), b.index.data(), c.index.data()});
  EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");
  std::pair<const Bytes*, size_t> in{&gif, 0};
  int error = 0;
  GifFileType* file = DGifOpen(&in, ReadMemory, &error);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(DGifSlurp(file), GIF_OK);
  ASSERT_EQ(file->ImageCount, 3);
  const Indexed* frames[] = {&a, &b, &c};
  for (int i = 0; i < 3; ++i) {
    GraphicsControlBlock gcb;
    ASSERT_EQ(DGifSavedExtensionToGCB(file, i, &gcb), GIF_OK);
    EXPECT_EQ(gcb.DelayTime, 25);
    EXPECT_EQ(gcb.TransparentColor, NO_TRANSPARENT_COLOR);
    for (size_t p = 0; p < a.index.size(); ++p)
      EXPECT_EQ(file->SavedImages[i].RasterBits[p], frames[i]->index[p]);
  }
  // The loop count sits in the first frame's application extension.
  const SavedImage& first = file->SavedImages[0];
  bool loop_found = false;
  // The count is in the sub-block after the application identifier, so the search stops one block
  // before the end to keep e + 1 valid.
  for (int e = 0; e + 1 < first.ExtensionBlockCount; ++e) {
    const ExtensionBlock& app = first.ExtensionBlocks[e];
    if (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11 &&
        std::string(reinterpret_cast<char*>(app.Bytes), 11) == "NETSCAPE2.0") {
      const ExtensionBlock& sub = first.ExtensionBlocks[e + 1];
      ASSERT_EQ(sub.ByteCount, 3);
      // The loop count is little-endian in bytes 1 and 2; byte 0 is the sub-block's own id.
      EXPECT_EQ(sub.Bytes[1] | sub.Bytes[2] << 8, 3);
      loop_found = true;
    }
  }
  // Needed because a file without the extension would pass through the search without failing any
  // check.
  EXPECT_TRUE(loop_found);
  DGifCloseFile(file, &error);
}

TEST(Gif, TheReaderTakesTheFirstFrameAndItsTransparentIndex) {
  // b is a moved on by one index modulo 4, so the two frames differ at every pixel and decoding
  // the wrong one cannot pass.
  const Indexed a(4, 0), b(4, 1);
  GifLayout layout = a.Layout();
  layout.animated = true;
  layout.transparent = 3;
  const Bytes gif = Write(layout, {a.index.data(), b.index.data()});
  InputStream in = stream_from_memory(gif.data(), gif.size());
  ReadOptions opts;
  // Three distinct values, so background channels in the wrong order would show.
  opts.background[0] = 9;
  opts.background[1] = 8;
  opts.background[2] = 7;
  DecodedImage out;
  ImageFormat format;
  // Goes through the general decoder, so recognising the format from the bytes is tested along
  // with the decoding.
  const ReadResult res = image_decode(in, opts, &out, &format);
  ASSERT_EQ(res.status, ReadStatus::ok) << res.reason;
  EXPECT_EQ(format, ImageFormat::gif);
  EXPECT_TRUE(res.transparent);
  ASSERT_EQ(out.hsize, 5);
  ASSERT_EQ(out.vsize, 3);
  for (size_t p = 0; p < a.index.size(); ++p) {
    const int32_t k = a.index[p];
    // Without keep_alpha, transparent pixels are replaced by the background: pixel (3, 0) has
    // index 3 and comes out with red 9 instead of 22.
    EXPECT_EQ(out.R[p], k == 3 ? 9 : a.R[size_t(k)]) << p;
    EXPECT_EQ(out.B[p], k == 3 ? 7 : a.B[size_t(k)]) << p;
  }
  // Kept, the transparent index is alpha 0 and every other pixel alpha 255.
  opts.keep_alpha = true;
  // The first decode has consumed its stream, so the second needs a fresh one over the same bytes.
  InputStream again = stream_from_memory(gif.data(), gif.size());
  ASSERT_EQ(image_decode(again, opts, &out, &format).status, ReadStatus::ok);
  ASSERT_EQ(out.A.size(), a.index.size());
  for (size_t p = 0; p < a.index.size(); ++p) EXPECT_EQ(out.A[p], a.index[p] == 3 ? 0 : 255) << p;
}

TEST(Gif, WithAlphaKeptTheTransparentIndexHasAlphaZero) {
  const Indexed a(4, 0);
  // Index 3 occurs in the image; -1 means that the file declares no transparent index.
  for (int transparent : {3, -1}) {
    SCOPED_TRACE(transparent);
    GifLayout layout = a.Layout();
    layout.transparent = transparent;
    const Bytes gif = Write(layout, {a.index.data()});
    InputStream in = stream_from_memory(gif.data(), gif.size());
    ReadOptions opts;
    opts.keep_alpha = true;
    DecodedImage out;
    const ReadResult res = gif_decode(in, opts, &out);
    ASSERT_EQ(res.status, ReadStatus::ok) << res.reason;
    EXPECT_EQ(res.transparent, transparent >= 0);
    if (transparent < 0) {
      EXPECT_TRUE(out.A.empty()); // opaque: no plane
      continue;
    }
    ASSERT_EQ(out.A.size(), a.index.size());
    for (size_t p = 0; p < a.index.size(); ++p) {
      const int32_t k = a.index[p];
      EXPECT_EQ(out.A[p], k == 3 ? 0 : 255) << p;
      EXPECT_EQ(out.R[p], a.R[size_t(k)]) << p; // the colour as stored, under alpha 0 too
    }
  }
}

TEST(Gif, DamagedFilesAreRefused) {
  const Indexed a(4);
  const Bytes gif = Write(a.Layout(), {a.index.data()});
  // Cuts after the 6-byte signature, after the 7-byte screen descriptor that follows it (before
  // the colour table), and six bytes before the end of the file.
  for (size_t keep : {size_t(6), size_t(13), gif.size() - 6}) {
    SCOPED_TRACE(keep);
    const Bytes cut(gif.begin(), gif.begin() + long(keep));
    InputStream in = stream_from_memory(cut.data(), cut.size());
    DecodedImage out;
    const ReadResult res = image_decode(in, ReadOptions{}, &out);
    EXPECT_EQ(res.status, ReadStatus::invalid);
    // rfind with position 0 can match at the start alone, so this tests the prefix of the reason.
    EXPECT_EQ(res.reason.rfind("bad GIF", 0), 0u) << res.reason;
  }
}

} // namespace
