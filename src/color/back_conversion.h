// Conversion of the working palette back to RGB bytes.
#pragma once

#include <cstdint>

#include "common/jyushin_index.h"

// The constants of one back-conversion, prepared once for the palette.
struct BackConversion {
  int cs;
  double r, g, b; // the axis scales; the chroma axes divide by r and b in single precision
  double sn, cn;  // sine and cosine of the rotation angle
  double a;       // S-shaped tone curve coefficient
  double gamma, rgamma, bgamma, ygamma;
};

BackConversion PrepareBackConversion(int cs, double r, double g, double b, double theta, double a,
                                     double gamma, double rgamma, double bgamma, double ygamma);

// One entry on its way back, as left by each group of steps.
struct BackConvertedEntry {
  double w1, w2, w3; // working values after the inverse chroma step, scaling and lightness gamma
  double cr, cg, cb; // channel values after the inverse colour transform of cs
  double r, g, b;    // after the inverse channel gammas, before rounding
};

// The working colour (w1, w2, w3) back to channel values on the 0..255 scale.
BackConvertedEntry BackConvertEntry(const BackConversion& bc, double w1, double w2, double w3);

// First copies the K working-palette entries into records[0..K-1]
// ({W1pal[i], W2pal[i], W3pal[i], i}), then undoes the forward transform for
// every entry (inverse chroma step and scaling, inverse lightness gamma,
// inverse colour transform of `cs`, inverse channel gammas), rounds and clamps
// each channel into palR/palG/palB[i]. The working palette arrays are
// overwritten with the working values of BackConvertEntry. theta is the
// rotation angle in radians.
void PaletteBackConversion(int K, double* W1pal, double* W2pal, double* W3pal,
                           JYUSHIN_INDEX<double>* records, uint8_t* palR, uint8_t* palG,
                           uint8_t* palB, int cs, double r, double g, double b, double theta,
                           double a, double gamma, double rgamma, double bgamma, double ygamma);
