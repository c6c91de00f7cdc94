// Split loop: cuts the participating pixels into irosuu boxes, and the
// working palette from the box means.
#pragma once

#include <cstdint>

struct BoxRecord {
  int32_t count;   // pixels holding the box's label
  int32_t INDEXNO; // the box's label
  double priority; // selection score
};

// Cuts every pixel whose label is not -1 into irosuu (>= 2) boxes, labels
// 0..irosuu-1, printing the threshold and trace lines. edgeCount is the number
// of -1 labels; likeness is read only when edge is 4. On success writes the
// final box list (irosuu records) and the non-edge count and returns 0;
// returns 1 when the eigen solver did not converge (nothing printed for it).
int SplitLoop(int n, const double* W1, const double* W2, const double* W3,
              int16_t* labels, int edgeCount, const double* likeness,
              int irosuu, int omh, int bun, int div, double pw, double pw2,
              double bai, int edge, BoxRecord* finalList, int* nonEdgeCount);

// Working palette entry j = mean of box j (255, 255, 255 for an empty box);
// prints "edge denai gasosuu = %d\n" and "palette sou gasosuu=%d\n".
void PaletteFromBoxes(int n, const double* W1, const double* W2,
                      const double* W3, const int16_t* labels, int irosuu,
                      const BoxRecord* finalList, int nonEdgeCount,
                      double* W1pal, double* W2pal, double* W3pal);
