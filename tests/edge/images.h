// Small test images for the edge stage: integer planes and RGB byte images.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace edge_test {

// One integer plane, row-major.
struct Plane {
  int w = 0, h = 0;
  std::vector<int> v;
  int& at(int x, int y) { return v[static_cast<size_t>(y) * w + x]; }
  int at(int x, int y) const { return v[static_cast<size_t>(y) * w + x]; }
};

inline Plane Filled(int w, int h, int value) {
  return {w, h, std::vector<int>(static_cast<size_t>(w) * h, value)};
}

// Values drawn from {0, step, 2*step, ...} up to 255.
inline Plane RandomPlane(int w, int h, unsigned seed, int step = 1) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> d(0, 255 / step);
  Plane p = Filled(w, h, 0);
  for (int& x : p.v) x = d(gen) * step;
  return p;
}

struct RgbImage {
  int w = 0, h = 0;
  std::vector<uint8_t> r, g, b;
};

inline std::vector<uint8_t> Bytes(const Plane& p) {
  return std::vector<uint8_t>(p.v.begin(), p.v.end());
}

inline RgbImage FromPlanes(const Plane& r, const Plane& g, const Plane& b) {
  return {r.w, r.h, Bytes(r), Bytes(g), Bytes(b)};
}

inline RgbImage RandomImage(int w, int h, unsigned seed, int step = 1) {
  return FromPlanes(RandomPlane(w, h, seed, step), RandomPlane(w, h, seed + 1, step),
                    RandomPlane(w, h, seed + 2, step));
}

// Value a left of column c, b from column c on.
inline Plane VerticalStep(int w, int h, int c, int a, int b) {
  Plane p = Filled(w, h, a);
  for (int y = 0; y < h; ++y)
    for (int x = c; x < w; ++x) p.at(x, y) = b;
  return p;
}

// 0 above the anti-diagonal x + y = k - 1, b from x + y = k on: on the two
// diagonals beside the step all six differences are b and all six Sobel
// responses 3b (in absolute value), which puts classifiers right on their
// thresholds for suitable et.
inline Plane DiagonalStep(int w, int h, int k, int b) {
  Plane p = Filled(w, h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.at(x, y) = x + y >= k ? b : 0;
  return p;
}

} // namespace edge_test
