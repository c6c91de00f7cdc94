// CIE L*a*b* of 8-bit sRGB colours and the CIEDE2000 colour difference
// between two of them (Sharma, Wu and Dalal, "The CIEDE2000 color-difference
// formula: implementation notes, supplementary test data, and mathematical
// observations", Color Research and Application 30(1), 2005).
#pragma once

#include <cstdint>

struct Lab {
  double L, a, b;
};

// The sRGB transfer function undone: a byte to linear light in [0, 1].
double SrgbToLinear(uint8_t v);

// sRGB bytes to linear light, to XYZ with the sRGB primaries and D65 white,
// to L*a*b* relative to the same white: white is L* 100, a* = b* = 0.
Lab SrgbToLab(uint8_t r, uint8_t g, uint8_t b);

// CIEDE2000 with the parametric factors kL = kC = kH = 1. Symmetric, zero for
// equal colours, defined for every finite input (a colour of zero chroma has
// hue angle 0).
double CIEDE2000(const Lab& x, const Lab& y);
