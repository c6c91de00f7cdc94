// Working palette from the boxes of the split: each entry is the mean of its
// box, white for a box left empty.
#include "cut/box_palette.h"

namespace {

// The entry of a box without pixels, on every axis.
constexpr double kEmptyBoxColour = 255;

} // namespace

void PaletteFromBoxes(int n, const double* W1, const double* W2, const double* W3,
                      const int16_t* labels, int irosuu, const BoxRecord* finalList,
                      int nonEdgeCount, double* W1pal, double* W2pal, double* W3pal,
                      const RunContext& ctx) {
  for (int j = 0; j < irosuu; ++j) W1pal[j] = W2pal[j] = W3pal[j] = 0;
  for (int i = 0; i < n; ++i) {
    int j = labels[i];
    if (j < 0 || j >= irosuu) continue; // edge pixels add nothing
    W1pal[j] += W1[i];
    W2pal[j] += W2[i];
    W3pal[j] += W3[i];
  }
  Print(ctx.console, Channel::out, "edge denai gasosuu = %d\n", nonEdgeCount);
  int total = 0;
  for (int r = 0; r < irosuu; ++r) total += finalList[r].count;
  Print(ctx.console, Channel::out, "palette sou gasosuu=%d\n", total);
  for (int r = 0; r < irosuu; ++r) {
    int c = finalList[r].count;
    int j = finalList[r].INDEXNO;
    if (c > 0) {
      double dc = c;
      W1pal[j] /= dc;
      W2pal[j] /= dc;
      W3pal[j] /= dc;
    } else {
      W1pal[j] = W2pal[j] = W3pal[j] = kEmptyBoxColour;
    }
  }
}
