// Straightforward forward transform: one pass per step over all pixels, every
// expression computed per pixel. The reference the table-driven library
// version must match bit for bit.
#pragma once

#include <cstdint>

void ForwardTransformReference(int n, const uint8_t* R, const uint8_t* G, const uint8_t* B,
                               double* W1, double* W2, double* W3, int cs, double rgamma,
                               double gamma, double bgamma, double ygamma, double a, double theta,
                               double r, double g, double b);
