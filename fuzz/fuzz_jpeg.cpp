// Fuzz target: the JPEG reader on arbitrary bytes held in memory.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "image/jpeg_codec.h"

namespace {

// Keeps each run small: a fuzzer's memory limit is no place for big images.
std::string small_only(int32_t w, int32_t h) {
  return int64_t(w) * h > (1 << 20) ? "too large for fuzzing" : "";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadOptions opts;
  opts.check_size = small_only;
  InputStream in = stream_from_memory(data, size);
  DecodedImage img;
  ReadResult res = jpeg_decode(in, opts, &img);
  if (res.status != ReadStatus::ok) {
    if (!img.R.empty() || res.reason.empty()) std::abort();
    return 0;
  }
  const size_t n = size_t(img.hsize) * size_t(img.vsize);
  if (img.hsize <= 0 || img.vsize <= 0 || img.R.size() != n || img.G.size() != n ||
      img.B.size() != n || in.consumed > size || res.transparent || res.translucent)
    std::abort();
  return 0;
}
