// How close an output image is to its input: PSNR, mean CIEDE2000 and the
// number of colours the output uses. Figures for people; every figure is the
// same whatever the thread count.
#pragma once

#include <cstdint>
#include <string>

struct QualityFigures {
  // 10·log10(255² / MSE) in dB, the MSE taken over every sample of the three
  // channels together; +infinity when the images are identical.
  double psnr = 0;
  // CIEDE2000 between input and output colour, averaged over the pixels.
  double mean_de2000 = 0;
  // Distinct RGB colours of the output.
  int colors = 0;
};

// Compares n pixels of the input (R0, G0, B0) with the output (R1, G1, B1).
// Uses up to `threads` threads (0: one per core). An empty image gives the
// figures of two identical ones.
QualityFigures MeasureQuality(int n, const uint8_t* R0, const uint8_t* G0, const uint8_t* B0,
                              const uint8_t* R1, const uint8_t* G1, const uint8_t* B1,
                              int threads = 1);

// "PSNR 34.52 dB, mean CIEDE2000 1.874, 256 colours", in the C locale; an
// infinite PSNR reads "PSNR inf dB".
std::string QualityText(const QualityFigures& q);

// The figures of an image with alpha (R, G, B, A) against its result (an
// index a pixel into the palette palR, palG, palB, palA): input and result
// each composited over black and over white, as a viewer shows them, the
// mean absolute difference of alpha, and the distinct colours the result
// uses, every fully transparent entry counted as one.
struct AlphaQualityFigures {
  QualityFigures over_black, over_white; // their `colors` are of the composited images
  double mean_alpha_error = 0;
  int colors = 0;
};
AlphaQualityFigures MeasureQualityAlpha(int n, const uint8_t* R, const uint8_t* G, const uint8_t* B,
                                        const uint8_t* A, const int32_t* index, const uint8_t* palR,
                                        const uint8_t* palG, const uint8_t* palB,
                                        const uint8_t* palA, int threads = 1);
