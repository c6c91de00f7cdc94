// Figures that look past the mean: the colour difference that the worst
// pixels reach, and whether the colours covering large areas kept a palette
// entry of their own. For measuring tools; no run of the program reads them.
#pragma once

#include <cstdint>

struct QualityDetail {
  // The 99th percentile of the pixels' CIEDE2000 (the difference that 1% of
  // the pixels reach or exceed).
  double p99_de2000 = 0;
  // Input colours that cover at least the given share of the pixels, and how
  // many of them have no output colour within CIEDE2000 1.0.
  int large_colours = 0;
  int large_colours_missed = 0;
};

// Compares n pixels of the input (R0, G0, B0) with the output (R1, G1, B1);
// a colour is large when it covers at least `share` of the pixels.
QualityDetail MeasureDetail(int n, const uint8_t* R0, const uint8_t* G0, const uint8_t* B0,
                            const uint8_t* R1, const uint8_t* G1, const uint8_t* B1,
                            double share = 0.005);
