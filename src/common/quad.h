// A point of four coordinates, as the quantizer of images with alpha holds
// a colour: premultiplied working values and alpha on an axis of its own.
#pragma once

#include <array>

using Quad = std::array<double, 4>;

// Squared distance of two points, the terms added in axis order.
inline double Distance4(const Quad& p, const Quad& q) {
  const double d0 = p[0] - q[0], d1 = p[1] - q[1], d2 = p[2] - q[2], d3 = p[3] - q[3];
  return ((d0 * d0 + d1 * d1) + d2 * d2) + d3 * d3;
}
