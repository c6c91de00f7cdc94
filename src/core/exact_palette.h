// The palette of an image that has no more colours than asked for: its own
// colours, so that it comes out unchanged and no stage runs.
#pragma once

#include <cstdint>

#include "core/quantize.h"

// When the image has at most K distinct colours (with their alpha, when it
// has alpha), writes them into palR, palG, palB (and palA) in the order in
// which they first appear (row by row from the top), repeats the first in
// the entries left over, writes every pixel's index and returns true.
// Otherwise returns false and writes nothing.
bool ExactPalette(const ImagePlanes& image, int32_t K, const QuantizerOutputs& out);
