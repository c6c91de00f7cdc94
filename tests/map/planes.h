// The stages' pixel input made from three planes of working values: a
// table of colours and a colour number per pixel, equal triples sharing one
// colour (so the per-colour paths meet repeats), and the stages called the
// way the plane-based references are.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "color/colours.h"
#include "common/context.h"
#include "common/jyushin_index.h"
#include "map/diffusion.h"
#include "map/kmeans.h"
#include "map/nearest.h"

struct PlaneColours {
  std::vector<ColourW> colours;
  std::vector<uint32_t> id;
};

inline PlaneColours ColoursOf(int n, const double* w1, const double* w2, const double* w3) {
  PlaneColours t;
  std::map<std::tuple<uint64_t, uint64_t, uint64_t>, uint32_t> seen;
  auto bits = [](double x) {
    uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
  };
  for (int i = 0; i < n; ++i) {
    const auto key = std::make_tuple(bits(w1[i]), bits(w2[i]), bits(w3[i]));
    auto [at, added] = seen.emplace(key, static_cast<uint32_t>(t.colours.size()));
    if (added) t.colours.push_back({w1[i], w2[i], w3[i]});
    t.id.push_back(at->second);
  }
  return t;
}

inline void DitheringPlanes(int n, const double* w1, const double* w2, const double* w3, int K,
                            const double* pal1, const double* pal2, const double* pal3,
                            int32_t* index, const RunContext& ctx = RunContext{}) {
  const PlaneColours t = ColoursOf(n, w1, w2, w3);
  Dithering(n, t.colours.data(), static_cast<int>(t.colours.size()), t.id.data(), K, pal1, pal2,
            pal3, index, ctx);
}

// planeA is W3, planeB W1, planeC W2, as RefDithering2 takes them.
inline void Dithering2Planes(int hsize, int vsize, int dither, double per, const double* planeA,
                             const double* planeB, const double* planeC, int K,
                             const JYUSHIN_INDEX<double>* records, int32_t* index,
                             const RunContext& ctx) {
  const PlaneColours t = ColoursOf(hsize * vsize, planeB, planeC, planeA);
  Dithering2(hsize, vsize, dither, per, t.colours.data(), t.id.data(), K, records, index, ctx);
}

inline void KMeansPlanes(int n, const double* W1, const double* W2, const double* W3,
                         const int16_t* labels, int K, double* W1pal, double* W2pal, double* W3pal,
                         int32_t* index, double r, double g, double b, char* startText,
                         char* endText, const RunContext& ctx) {
  const PlaneColours t = ColoursOf(n, W1, W2, W3);
  KMeans(n, t.colours.data(), static_cast<int>(t.colours.size()), t.id.data(), labels, K, W1pal,
         W2pal, W3pal, index, r, g, b, startText, endText, ctx);
}
