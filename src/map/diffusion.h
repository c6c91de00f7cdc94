// Error diffusion in RGB and in the working space, raster order, with the
// kernel chosen by dither (0 Floyd-Steinberg, 1 Sierra Lite, 2 Stucki,
// 3 Jarvis-Judice-Ninke) at strength per. Both report the rows done as
// progress.
#pragma once

#include <cstdint>

#include "common/colour_key.h"
#include "common/context.h"
#include "common/jyushin_index.h"

void Dithering1(int hsize, int vsize, int dither, double per, const uint8_t* R, const uint8_t* G,
                const uint8_t* B, int K, const uint8_t* palR, const uint8_t* palG,
                const uint8_t* palB, int32_t* index, const RunContext& ctx);

// Pixel i's working values are colours[id[i]]: its W1, W2 and W3 are paired
// with c1, c2 and c3.
void Dithering2(int hsize, int vsize, int dither, double per, const ColourW* colours,
                const uint32_t* id, int K, const JYUSHIN_INDEX<double>* records, int32_t* index,
                const RunContext& ctx);

// The rows of errors a diffusion of an hsize x vsize image keeps at once
// (each of 3 or 4 doubles a column) and the threads it diffuses on, of `threads`
// asked for: the rows in progress are never more than a sixteenth of the
// image's rows (or one thread's), so that a very wide image of few rows does
// not need more room for its errors than for its pixels, and a thread takes
// 256 columns, so that the threads of a narrow image do not wait more than
// they work.
struct DiffusionRows {
  int64_t rows;
  int threads;
};
DiffusionRows DiffusionRowsFor(int hsize, int vsize, int dither, int threads);

// Whether the diffusions may use the processor's AVX2 instructions where it
// has them (they may by default); returns the setting before. The results
// are the same bit for bit either way: tests hold both ways to it.
bool AllowWideDiffusion(bool allow);
// Likewise for AVX-512 in the kernel's steady part, where AVX2 may be used
// too.
bool AllowWidestDiffusion(bool allow);
