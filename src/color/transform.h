// Forward colour transform: byte planes -> working planes W1, W2, W3.
#pragma once

#include <cstdint>

// Degrees to radians, the exact constant both directions of the transform use.
inline constexpr double kDegToRad = 0.017453292519943295;

// Moves every one of the n pixels into the working colour space `cs` (0..9):
// per-channel gammas, the colour transform of `cs`, the rotation of (W2, W3) by
// `theta` radians (or the fixed chroma mixing for cs 4 and 9), the lightness
// gamma on W1 and the axis scales g (W1), b (W2), r (W3).
// Reads R, G, B; writes all n entries of W1, W2, W3. cs outside 0..9 is
// refused before this is called.
void ForwardTransform(int n, const uint8_t* R, const uint8_t* G, const uint8_t* B, double* W1,
                      double* W2, double* W3, int cs, double rgamma, double gamma, double bgamma,
                      double ygamma, double a, double theta, double r, double g, double b);

// The same with the three values of pixel i side by side: W[3i], W[3i + 1]
// and W[3i + 2] receive its W1, W2 and W3.
void ForwardTransformInterleaved(int n, const uint8_t* R, const uint8_t* G, const uint8_t* B,
                                 double* W, int cs, double rgamma, double gamma, double bgamma,
                                 double ygamma, double a, double theta, double r, double g,
                                 double b);
