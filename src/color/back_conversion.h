// Conversion of the working palette back to RGB bytes.
#pragma once

#include <cstdint>

#include "common/jyushin_index.h"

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

