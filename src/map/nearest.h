// Nearest-palette mapping in the working space.
#pragma once

#include <cstdint>

// index[i] = the palette entry k (0..K-1) nearest to pixel i, by squared
// distance ((d1^2 + d2^2) + d3^2); ties go to the lowest index.
void Dithering(int n, const double* plane1, const double* plane2, const double* plane3, int K,
               const double* pal1, const double* pal2, const double* pal3, int32_t* index);
