// Nearest-palette mapping in the working space.
#pragma once

#include <cstdint>

#include "common/colour_key.h"
#include "common/context.h"

// index[i] = the palette entry k (0..K-1) nearest to pixel i, whose working
// values are colours[id[i]] (ncolours entries), by squared distance
// ((d1^2 + d2^2) + d3^2); ties go to the lowest index. Runs on ctx.threads
// threads; the result does not depend on it.
void Dithering(int n, const ColourW* colours, int ncolours, const uint32_t* id, int K,
               const double* pal1, const double* pal2, const double* pal3, int32_t* index,
               const RunContext& ctx);
