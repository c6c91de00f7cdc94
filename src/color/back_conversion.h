// Conversion of the working palette back to RGB bytes.
#pragma once

#include <cstdint>

#include "map/jyushin_index.h"

// First copies the K working-palette entries into records[0..K-1]
// ({W1pal[i], W2pal[i], W3pal[i], i}), then undoes the forward transform for
// every entry (inverse chroma step and scaling, inverse lightness gamma,
// inverse colour transform of `cs`, inverse channel gammas), rounds and clamps
// each channel into palR/palG/palB[i]. The working palette arrays are
// overwritten (scratch). theta is the rotation angle in radians.
void PaletteBackConversion(int K, double* W1pal, double* W2pal, double* W3pal,
                           JYUSHIN_INDEX<double>* records, uint8_t* palR,
                           uint8_t* palG, uint8_t* palB, int cs, double r,
                           double g, double b, double theta, double a,
                           double gamma, double rgamma, double bgamma,
                           double ygamma);

// A computed channel value as a palette byte: integer part of v + 0.5,
// clamped to 0..255; not-a-number gives 0, values beyond the 32-bit range
// give 255 (above) or 0 (below).
uint8_t ChannelToByte(double v);
