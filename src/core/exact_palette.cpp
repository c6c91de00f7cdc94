#include "core/exact_palette.h"

#include <unordered_map>

#include "common/colour_key.h"

bool ExactPalette(const ImagePlanes& image, int32_t K, const QuantizerOutputs& out) {
  const int64_t n = int64_t(image.hsize) * image.vsize;
  std::unordered_map<uint32_t, int32_t> entry;
  entry.reserve(size_t(K) + 1);
  // Counted before anything is written: an image with too many colours
  // leaves the outputs to the quantizer untouched.
  for (int64_t p = 0; p < n; ++p) {
    entry.try_emplace(ColourKey(image.R[p], image.G[p], image.B[p]), int32_t(entry.size()));
    if (int64_t(entry.size()) > K) return false;
  }
  for (const auto& [key, k] : entry) {
    out.palR[k] = uint8_t(key >> 16);
    out.palG[k] = uint8_t(key >> 8);
    out.palB[k] = uint8_t(key);
  }
  for (int32_t k = int32_t(entry.size()); k < K; ++k) {
    out.palR[k] = n > 0 ? out.palR[0] : 0;
    out.palG[k] = n > 0 ? out.palG[0] : 0;
    out.palB[k] = n > 0 ? out.palB[0] : 0;
  }
  for (int64_t p = 0; p < n; ++p)
    out.index[p] = entry.find(ColourKey(image.R[p], image.G[p], image.B[p]))->second;
  return true;
}
