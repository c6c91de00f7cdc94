// What every image decoder shares: the decoded byte planes, the caller's say
// over the dimensions, the background for transparent pixels, and the result.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/parallel.h"
#include "common/uninitialised.h"

// A byte plane. A decoder that writes every pixel sizes it without
// clearing it first.
using BytePlane = std::vector<uint8_t, Uninitialised<uint8_t>>;

// Byte planes of an image, row 0 at the top, pixel (x, y) at y*hsize + x.
struct DecodedImage {
  int32_t hsize = 0;
  int32_t vsize = 0;
  BytePlane R, G, B;
  // Alpha, only when ReadOptions::keep_alpha asked for it and some pixel is
  // below 255; an image opaque everywhere leaves it empty. The colour under
  // alpha 0 is as stored.
  BytePlane A;
};

// Runs body(from, to) for ranges covering [0, count), possibly at once on
// other threads: how a caller lends a decoder or an encoder its threads.
using RowSharing =
    std::function<void(int64_t count, const std::function<void(int64_t, int64_t)>& body)>;

// Calls body(from, to) for the ranges of `rowsAPart` rows of [0, rows), the
// parts shared out by `share` (which must not be empty): the decoder or
// encoder knows how many rows make a part worth a thread.
template <typename Body>
void ShareRows(const RowSharing& share, int64_t rows, int64_t rowsAPart, Body&& body) {
  share(RangeCount(rows, rowsAPart), [&](int64_t p0, int64_t p1) {
    for (int64_t p = p0; p < p1; ++p) {
      const IndexRange r = RangeOf(rows, rowsAPart, p);
      body(r.begin, r.end);
    }
  });
}

struct ReadOptions {
  // Called once with the image's dimensions, after the header is read and
  // before any pixel buffer is allocated or any pixel decoded. An empty
  // answer lets the decoding go on; any other is the reason for refusing it.
  std::function<std::string(int32_t hsize, int32_t vsize)> check_size;
  // Colour under transparent and translucent pixels (the output has no alpha).
  uint8_t background[3] = {255, 255, 255}; // R, G, B
  // Keep alpha in DecodedImage::A instead of compositing over background.
  bool keep_alpha = false;
  // Runs body(from, to) for ranges covering [0, count), possibly at once on
  // other threads; when empty the decoder runs them in order itself. Nothing
  // a decoder returns depends on it.
  RowSharing share;
};

enum class ReadStatus {
  ok,
  cannot_open, // the file could not be opened or read (reason: the system's)
  invalid,     // not an image this program reads, or a damaged one
  short_file,  // a BMP with fewer bytes than its header promises
  rejected,    // check_size refused the dimensions (reason: its answer)
};

struct ReadResult {
  ReadStatus status = ReadStatus::ok;
  std::string reason; // why the image was refused (empty for ok and short_file)
  // Alpha seen while decoding; any of them means the pixels were composited
  // (or, with keep_alpha, kept in the alpha plane).
  bool transparent = false; // some pixel had alpha 0
  bool translucent = false; // some pixel had alpha strictly between 0 and 255
};

// What every decoder asks once its header is read and before any pixel
// buffer exists: more pixels than 32-bit numbers count are refused as
// invalid, then opts.check_size decides (rejected, with its reason).
inline ReadResult check_dimensions(uint64_t hsize, uint64_t vsize, const ReadOptions& opts) {
  if (hsize * vsize > INT32_MAX)
    return {ReadStatus::invalid, "image too large: " + std::to_string(hsize) + " x " +
                                     std::to_string(vsize) + " pixels"};
  if (opts.check_size) {
    std::string why = opts.check_size(int32_t(hsize), int32_t(vsize));
    if (!why.empty()) return {ReadStatus::rejected, std::move(why)};
  }
  return {};
}

// A channel of `bits` bits (1..32) scaled to 8 bits, exactly rounded.
inline uint8_t scale_to_8(uint32_t v, int bits) {
  const uint64_t max = (uint64_t(1) << bits) - 1;
  return uint8_t((uint64_t(v) * 255 + max / 2) / max);
}

// One sample of colour c with alpha a over background bg.
inline uint8_t composite(uint8_t c, uint8_t a, uint8_t bg) {
  return uint8_t((unsigned(c) * a + unsigned(bg) * (255u - a) + 127) / 255);
}

// Records in res what alpha a says about the image.
inline void note_alpha(uint8_t a, ReadResult* res) {
  if (a == 0)
    res->transparent = true;
  else if (a != 255)
    res->translucent = true;
}
