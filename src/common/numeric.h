// Numeric helpers shared by the stages: conversions that are defined for
// every input, and the single-precision rounding some formulas apply.
#pragma once

#include <cstdint>

// Truncation toward zero into a signed 32-bit integer. Not-a-number gives 0;
// values beyond the range (infinities included) saturate at its ends.
inline int32_t TruncToInt32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// x rounded to the nearest single-precision value and widened back. Where a
// formula applies it, the rounding is part of its result.
inline double F32(double x) { return static_cast<double>(static_cast<float>(x)); }

// A computed colour channel as a byte: the integer part of v + 0.5, clamped
// to 0..255. Not-a-number gives 0; values beyond the 32-bit range give 255
// (above) or 0 (below), so a dark value never wraps round to a bright one.
inline uint8_t ChannelToByte(double v) {
  const int32_t i = TruncToInt32(v + 0.5);
  if (i > 255) return 255;
  if (i < 0) return 0;
  return static_cast<uint8_t>(i);
}
