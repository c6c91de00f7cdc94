// Working planes as the cut reads them: a table of the distinct colours
// (equal bit patterns share one entry, numbered in order of appearance) and a
// colour number per pixel; and the cut layout of one box given as pixels of
// such planes.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <vector>

#include "cut/layout.h"
#include "cut/priority.h"

struct ColourImage {
  std::vector<ColourW> colours;
  std::vector<uint32_t> id;
};

inline ColourImage ColoursOf(const std::vector<double>& W1, const std::vector<double>& W2,
                             const std::vector<double>& W3) {
  ColourImage im;
  std::map<std::array<uint64_t, 3>, uint32_t> number;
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

// The box of pixels idx (in increasing order) as the whole of a layout, its
// pixel weights from likeness (when given) by the settings pp.
inline CutLayout LayoutOf(const std::vector<int32_t>& idx, const std::vector<double>& W1,
                          const std::vector<double>& W2, const std::vector<double>& W3,
                          const std::vector<double>& likeness, const PriorityParams& pp) {
  const ColourImage im = ColoursOf(W1, W2, W3);
  CutLayout L;
  std::map<uint32_t, uint32_t> slotOf;
  for (int32_t i : idx) {
    auto [it, fresh] = slotOf.emplace(im.id[i], static_cast<uint32_t>(L.w.size()));
    if (fresh) {
      L.w.push_back(im.colours[im.id[i]]);
      L.count.push_back(0);
      L.colour.push_back(im.id[i]);
    }
    ++L.count[it->second];
    L.run.push_back(it->second);
    L.pixel.push_back(i);
  }
  for (double l : likeness) L.weight.push_back(PixelWeight(l, pp));
  return L;
}

inline BoxSpan WholeOf(const CutLayout& L) {
  return {0, static_cast<int32_t>(L.run.size()), 0, static_cast<int32_t>(L.w.size())};
}
