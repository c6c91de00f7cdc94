// Working planes as the cut reads them: a table of the distinct colours
// (equal bit patterns share one entry, numbered in order of appearance) and a
// colour number per pixel; and the cut layout of one box given as pixels of
// such planes.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "cut/layout.h"
#include "cut/priority.h"

struct ColourImage {
  std::vector<ColourW> colours;
  std::vector<uint32_t> id;
};

// Scratch of n entries for the split loop, kept until the next call.
inline uint32_t* Scratch(size_t n) {
  static std::vector<uint32_t> scratch;
  scratch.assign(n + 1, 0xDEADBEEF);
  return scratch.data();
}

inline ColourImage ColoursOf(const std::vector<double>& W1, const std::vector<double>& W2,
                             const std::vector<double>& W3) {
  ColourImage im;
  struct Hash {
    size_t operator()(const std::array<uint64_t, 3>& k) const {
      return std::hash<uint64_t>()(k[0] * 0x9E3779B97F4A7C15ull ^ k[1] * 0xC2B2AE3D27D4EB4Full ^
                                   k[2]);
    }
  };
  std::unordered_map<std::array<uint64_t, 3>, uint32_t, Hash> number;
  im.id.reserve(W1.size());
  for (size_t i = 0; i < W1.size(); ++i) {
    const std::array<uint64_t, 3> key = {std::bit_cast<uint64_t>(W1[i]),
                                         std::bit_cast<uint64_t>(W2[i]),
                                         std::bit_cast<uint64_t>(W3[i])};
    auto [it, fresh] = number.emplace(key, static_cast<uint32_t>(im.colours.size()));
    if (fresh) im.colours.push_back({W1[i], W2[i], W3[i]});
    im.id.push_back(it->second);
  }
  return im;
}

// The box of pixels idx (in increasing order) of such planes as the whole
// of a layout (which points into `image`), its pixel weights from likeness
// (when given) by the settings pp.
struct OneBox {
  ColourImage image;
  CutLayout layout;
  std::vector<uint32_t> scratch;
  std::vector<double> weight;
  BoxSpan span;
};

inline OneBox LayoutOf(const std::vector<int32_t>& idx, const std::vector<double>& W1,
                       const std::vector<double>& W2, const std::vector<double>& W3,
                       const std::vector<double>& likeness, const PriorityParams& pp) {
  OneBox b;
  b.image = ColoursOf(W1, W2, W3);
  CutLayout& L = b.layout;
  L.w = b.image.colours.data();
  const size_t d = b.image.colours.size();
  L.count.assign(d, 0);
  for (int32_t i : idx) {
    if (L.count[b.image.id[i]]++ == 0) L.colours.push_back(b.image.id[i]);
    L.run.push_back(b.image.id[i]);
    if (!likeness.empty()) b.weight.push_back(PixelWeight(likeness[i], pp));
  }
  L.side.resize(d), L.mark.resize(d), L.term.resize(d);
  if (WeighsPixels(pp) && !likeness.empty()) L.weight = b.weight.data();
  b.scratch.resize(idx.size());
  L.runScratch = b.scratch.data();
  b.span = {0, static_cast<int32_t>(L.run.size()), 0, static_cast<int32_t>(L.colours.size())};
  return b;
}
