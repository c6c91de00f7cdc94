// What the image-reader fuzz targets share: a size check that keeps each run
// small, and the checks every decoded result must pass.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "formats/image.h"
#include "formats/stream.h"

// A fuzzer's memory limit is no place for big images.
inline std::string SmallOnly(int32_t w, int32_t h) {
  return int64_t(w) * h > (1 << 20) ? "too large for fuzzing" : "";
}

// Aborts unless the result is sound: a refusal hands out no planes and says
// why (a short file has a message of its own); an image has planes of its
// size, read from no more than the input. Returns whether an image was decoded.
inline bool CheckDecoded(const ReadResult& res, const DecodedImage& img, const InputStream& in,
                         size_t size) {
  if (res.status != ReadStatus::ok) {
    if (!img.R.empty() || (res.reason.empty() && res.status != ReadStatus::short_file))
      std::abort();
    return false;
  }
  const size_t n = size_t(img.hsize) * size_t(img.vsize);
  if (img.hsize <= 0 || img.vsize <= 0 || img.R.size() != n || img.G.size() != n ||
      img.B.size() != n || in.consumed > size)
    std::abort();
  return true;
}
