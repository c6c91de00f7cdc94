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
