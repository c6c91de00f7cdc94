// The first working palette: one colour per box of the split.
#pragma once

#include <cstdint>

#include "common/context.h"
#include "cut/split.h"

// Working palette entry j = mean of box j, its sum over its pixels (boxSums,
// by label) divided by its pixel count (white, 255 on every axis, for an
// empty box), with the final box list of the split. Prints
// "edge denai gasosuu = %d\n" with nonEdgeCount and "palette sou gasosuu=%d\n"
// with the pixels of the list.
void PaletteFromBoxes(int irosuu, const BoxRecord* finalList, const Triple* boxSums,
                      int nonEdgeCount, double* W1pal, double* W2pal, double* W3pal,
                      const RunContext& ctx);
