// Mapping an image with alpha to a palette given with alpha: the colours
// are seen as the four-channel frame sees them, the palette is the file's,
// in its order.
#pragma once

#include <cstdint>
#include <vector>

#include "common/context.h"
#include "core/control_data.h"
#include "core/palette_frame.h"
#include "core/quantize.h"

// Maps the image (R, G, B changed in place as MedianCutRGBA changes them)
// to the K entries of palette (palette.A their alpha, empty: all opaque):
// nearest or diffusion as MedianCutRGBA maps (cd.alpha_edon, else cd.edon),
// index i of the output is entry i.
// working, when it holds 3*K values, gives the entries' exact straight
// working values (a palette saved by a run with alpha under the same
// colour settings); else they are those of the entries' bytes. order, when
// it holds K distinct ranks, is the order in which ties between entries are
// settled (the lowest rank wins); else the file's. Transparent pixels take
// the first entry of alpha 0, or without one the entry nearest to nothing
// (0, 0, 0, alpha 0). Prints the count of transparent and translucent
// pixels; used receives the palette with its working values.
void MapToGivenPaletteRGBA(const control_data& cd, const ImagePlanes& image,
                           const GivenColours& palette, const std::vector<double>& working,
                           const std::vector<int32_t>& order, int32_t* index, UsedPalette* used,
                           const RunContext& ctx);
