// The --report line: how close the written image is to the input, and how long
// the run took.
#pragma once

#include <cstdint>

#include "common/console.h"

// Prints "quorvane: PSNR 34.52 dB, mean CIEDE2000 1.874, 256 colours, 0.84 s"
// on the error channel for the n pixels of the input planes against the image
// the index map and palette make. Uses up to `threads` threads.
void print_report(const Console& console, int64_t n, const uint8_t* R, const uint8_t* G,
                  const uint8_t* B, const int32_t* index, const uint8_t* palR, const uint8_t* palG,
                  const uint8_t* palB, double seconds, int threads);

// The same for an image with alpha (A the input's, palA the palette's):
// "quorvane: over black PSNR 30.12 dB, mean CIEDE2000 1.874; over white PSNR
// 29.80 dB, mean CIEDE2000 1.901; mean alpha error 0.412, 64 colours, 0.21 s",
// input and output each composited over black and over white, and the mean
// absolute difference of alpha.
void print_report_alpha(const Console& console, int64_t n, const uint8_t* R, const uint8_t* G,
                        const uint8_t* B, const uint8_t* A, const int32_t* index,
                        const uint8_t* palR, const uint8_t* palG, const uint8_t* palB,
                        const uint8_t* palA, double seconds, int threads);
