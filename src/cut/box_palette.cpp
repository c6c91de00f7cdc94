// Working palette from the boxes of the split: each entry is the mean of its
// box, white for a box left empty.
#include "cut/box_palette.h"

namespace {

// The entry of a box without pixels, on every axis.
constexpr double kEmptyBoxColour = 255;

} // namespace

void PaletteFromBoxes(int irosuu, const BoxRecord* finalList, const Triple* boxSums,
                      int nonEdgeCount, double* W1pal, double* W2pal, double* W3pal,
                      const RunContext& ctx) {
  Print(ctx.console, Channel::out, "edge denai gasosuu = %d\n", nonEdgeCount);
  int total = 0;
  for (int r = 0; r < irosuu; ++r) total += finalList[r].count;
  Print(ctx.console, Channel::out, "palette sou gasosuu=%d\n", total);
  for (int r = 0; r < irosuu; ++r) {
    int c = finalList[r].count;
    int j = finalList[r].INDEXNO;
    if (c > 0) {
      double dc = c;
      W1pal[j] = boxSums[j][0] / dc;
      W2pal[j] = boxSums[j][1] / dc;
      W3pal[j] = boxSums[j][2] / dc;
    } else {
      W1pal[j] = W2pal[j] = W3pal[j] = kEmptyBoxColour;
    }
  }
}
