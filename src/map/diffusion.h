// Error diffusion in RGB and in the working space, raster order, with the
// kernel chosen by dither (0 Floyd-Steinberg, 1 Sierra Lite, 2 Stucki,
// 3 Jarvis-Judice-Ninke) at strength per. Both report the rows done as
// progress.
#pragma once

#include <cstdint>

#include "common/context.h"
#include "common/jyushin_index.h"

void Dithering1(int hsize, int vsize, int dither, double per, const uint8_t* R, const uint8_t* G,
                const uint8_t* B, int K, const uint8_t* palR, const uint8_t* palG,
                const uint8_t* palB, int32_t* index, const RunContext& ctx);

// planeA is W3, planeB W1, planeC W2 (paired with c3, c1, c2).
void Dithering2(int hsize, int vsize, int dither, double per, const double* planeA,
                const double* planeB, const double* planeC, int K,
                const JYUSHIN_INDEX<double>* records, int32_t* index, const RunContext& ctx);
