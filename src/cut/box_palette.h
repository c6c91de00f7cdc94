// The first working palette: one colour per box of the split.
#pragma once

#include <cstdint>

#include "common/context.h"
#include "cut/split.h"

// Working palette entry j = mean of box j, from the boxes' sums over the
// pixels labelled j (white, 255 on every axis, for an empty box), with the
// final box list of the split. Prints "edge denai gasosuu = %d\n" with
// nonEdgeCount and "palette sou gasosuu=%d\n" with the pixels of the list.
void PaletteFromBoxes(int n, const double* W1, const double* W2, const double* W3,
                      const int16_t* labels, int irosuu, const BoxRecord* finalList,
                      int nonEdgeCount, double* W1pal, double* W2pal, double* W3pal,
                      const RunContext& ctx);
