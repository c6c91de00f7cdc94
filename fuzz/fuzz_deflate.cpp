// Fuzz target: the deflate encoder by round trip. The first bytes choose the
// settings (thread count, compression, and how the rest becomes the data: as
// it is, as runs, or repeated past the encoder's segment sizes); the stream must
// inflate through zlib to exactly the data, and be the same bytes as the
// stream made on one thread.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "entry.h"
#include "formats/png_deflate.h"

namespace {

// The encoder's segments: 128 KiB at the best compression, 256 KiB at the
// normal one. Data just past one may match back across the boundary, and
// gives a second thread work.
constexpr size_t kSegment = size_t{1} << 17;
constexpr size_t kMaxData = 2 * kSegment + (size_t{1} << 14);

std::vector<uint8_t> DataOf(int shape, int scale, const uint8_t* body, size_t size) {
  std::vector<uint8_t> data;
  switch (shape) {
    case 0: data.assign(body, body + size); break;
    case 1: // (value, length) pairs: runs far longer than a match
      for (size_t i = 0; i + 1 < size && data.size() < kMaxData; i += 2)
        data.insert(data.end(), std::min<size_t>((body[i + 1] + 1u) * (scale + 1u), kMaxData),
                    body[i]);
      break;
    default: // the body again and again: matches across segment boundaries
      if (size == 0) break;
      while (data.size() < std::min<size_t>(size_t(scale + 1) << 10, kMaxData))
        data.insert(data.end(), body, body + size);
      break;
  }
  if (data.size() > kMaxData) data.resize(kMaxData);
  return data;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 2) return 0;
  const int threads = 1 + (input[0] & 7);
  const int shape = ((input[0] >> 3) & 3) % 3;
  const PngCompression compression =
      input[0] & 0x20 ? PngCompression::best : PngCompression::normal;
  const int scale = input[1];
  const std::vector<uint8_t> data = DataOf(shape, scale, input + 2, size - 2);

  const std::vector<uint8_t> stream =
      deflate_optimal(data.data(), data.size(), threads, compression);
  if (threads > 1 && data.size() > kSegment &&
      stream != deflate_optimal(data.data(), data.size(), 1, compression))
    std::abort();
  // One byte of room more than the data: a stream that inflates to more
  // fails, and so does one with bytes after its end.
  std::vector<uint8_t> back(data.size() + 1);
  uLongf length = back.size();
  uLong consumed = stream.size();
  if (uncompress2(back.data(), &length, stream.data(), &consumed) != Z_OK ||
      length != data.size() || consumed != stream.size() ||
      !std::equal(data.begin(), data.end(), back.begin()))
    std::abort();
  return 0;
}
