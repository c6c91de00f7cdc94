/*
 * Picks the quantizer frame by whether the image has an alpha plane, and passes the settings on
 * whole or one by one.
 */
#include "core/quantize.h"

#include "core/mediancut.h"
#include "core/mediancut_rgba.h"

void RunMedianCut(const control_data& cd, const ImagePlanes& image, const QuantizerOutputs& out,
                  int64_t timeValue, const RunContext& ctx) {
  // Only this branch hands on palA and palW; for an opaque image they stay unwritten.
  if (image.A) {
    MedianCutRGBA(cd, image.hsize, image.vsize, image.R, image.G, image.B, image.A, out.index,
                  out.palR, out.palG, out.palB, out.palA, out.kmStart, out.kmEnd, ctx, out.palW);
    return;
  }
  // Arguments go by position: cd.r and cd.g swapped would still compile.
  MedianCut(image.hsize, image.vsize, image.R, image.G, image.B, out.index, out.palR, out.palG,
            out.palB, cd.edge, cd.et, cd.edon, cd.kmon, cd.r, cd.g, cd.b, cd.gamma, cd.omh,
            cd.hasyori, cd.dither, cd.cs, cd.per, kQuantizerDiv, cd.pw, cd.pw2, cd.t, cd.a,
            cd.rgamma, cd.bgamma, cd.ygamma, cd.bun, cd.lpfon, cd.bai, cd.lpfk, cd.irosuu,
            out.kmStart, out.kmEnd, timeValue, ctx, {.keep_area = cd.keep_area}, image.release);
}
