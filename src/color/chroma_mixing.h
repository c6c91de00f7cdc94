// The fixed mixing of the two chroma axes that the spaces cs 4 and 9 use in
// place of the rotation by the user's angle, and its inverse.
#pragma once

// Rows give the new (W2, W3) from the old (W2, W3).
using ChromaMatrix = double[2][2];

// Forward: applied by the forward transform after the colour transform.
inline constexpr ChromaMatrix kChromaMixing = {{0.941996495, 0.13632709},
                                               {0.118202579, 1.201426141}};
// Its inverse to nine digits, applied by the back-conversion.
inline constexpr ChromaMatrix kChromaUnmixing = {{1.076908585, -0.122197951},
                                                 {-0.105951892, 0.844366606}};

// o2 = m00*w2 + m01*w3 and o3 = m10*w2 + m11*w3. A sum of two products gives
// the same double in either order, and a negated coefficient the same as a
// subtraction, so one form serves both directions.
inline void MixChroma(const ChromaMatrix& m, double w2, double w3, double* o2, double* o3) {
  *o2 = m[0][0] * w2 + m[0][1] * w3;
  *o3 = m[1][0] * w2 + m[1][1] * w3;
}
