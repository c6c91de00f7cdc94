// Conversions of doubles to integers that are defined for every input.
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
