// The quantizer frame of an image with alpha: the stages of the opaque frame
// in the same order, each on four channels (premultiplied colour and alpha
// on an axis of its own), with fully transparent pixels set aside on one
// palette entry of their own.
#pragma once

#include <cstdint>

#include "common/context.h"
#include "core/control_data.h"

// Reduces the hsize x vsize image in R, G, B, A to cd.irosuu colours with
// alpha. R, G, B are changed in place (the colour under alpha 0 cleared,
// the low-pass filter, the dark clamp); A is only read. Fills index
// (hsize*vsize entries) and palR/palG/palB/palA (cd.irosuu entries): a
// pixel of alpha 0 takes the entry 0, 0, 0, 0 (the last), one of alpha 255
// an entry of alpha 255. kmStart/kmEnd receive the k-means times when it
// runs. Prints the stage lines and the count of transparent and translucent
// pixels; ends the run as MedianCut does. palW, when given (3 x cd.irosuu),
// receives each entry's straight working values as the mapping measured
// with them (0 for a transparent entry).
void MedianCutRGBA(const control_data& cd, int32_t hsize, int32_t vsize, uint8_t* R, uint8_t* G,
                   uint8_t* B, const uint8_t* A, int32_t* index, uint8_t* palR, uint8_t* palG,
                   uint8_t* palB, uint8_t* palA, char* kmStart, char* kmEnd, const RunContext& ctx,
                   double* palW = nullptr);
