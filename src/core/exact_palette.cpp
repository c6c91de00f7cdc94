#include "core/exact_palette.h"

#include <unordered_map>

namespace {

// A pixel's colour and alpha as one key; an opaque image has alpha 255.
// Every fully transparent pixel is 0, 0, 0, 0, whatever colour it stored:
// they share one entry, as in the four-channel frame.
uint32_t Key(const ImagePlanes& image, int64_t p) {
  if (image.A && image.A[p] == 0) return 0;
  return uint32_t(image.R[p]) << 24 | uint32_t(image.G[p]) << 16 | uint32_t(image.B[p]) << 8 |
         (image.A ? image.A[p] : 255u);
}

} // namespace

bool ExactPalette(const ImagePlanes& image, int32_t K, const QuantizerOutputs& out) {
  const int64_t n = int64_t(image.hsize) * image.vsize;
  std::unordered_map<uint32_t, int32_t> entry;
  entry.reserve(size_t(K) + 1);
  // Counted before anything is written: an image with too many colours
  // leaves the outputs to the quantizer untouched.
  for (int64_t p = 0; p < n; ++p) {
    entry.try_emplace(Key(image, p), int32_t(entry.size()));
    if (int64_t(entry.size()) > K) return false;
  }
  const auto put = [&](int32_t k, uint32_t key) {
    out.palR[k] = uint8_t(key >> 24);
    out.palG[k] = uint8_t(key >> 16);
    out.palB[k] = uint8_t(key >> 8);
    if (out.palA) out.palA[k] = uint8_t(key);
  };
  uint32_t first = 0; // black and opaque for an empty image
  for (const auto& [key, k] : entry) {
    put(k, key);
    if (k == 0) first = key;
  }
  if (entry.empty()) first = 0xFFu;
  for (int32_t k = int32_t(entry.size()); k < K; ++k) put(k, first);
  for (int64_t p = 0; p < n; ++p) out.index[p] = entry.find(Key(image, p))->second;
  return true;
}
