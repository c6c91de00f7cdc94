/*
 * Weighs a run's estimated memory against the smallest limit and, in a separate call, carries out
 * the run. The run sizes the buffers in the caller's result, lends them to the quantizer as raw
 * pointers, and fills them either from the image's own colours or through the median cut. The
 * start time is taken once: it is logged, and its raw value also goes to the median cut.
 */
#include "core/quantize_image.h"

#include <cstdio>
#include <ctime>

#include "color/transform.h"
#include "core/exact_palette.h"
#include "core/mediancut.h"
#include "core/memory_limit.h"

std::string MemoryRefusal(int32_t hsize, int32_t vsize, const control_data& cd, bool planesKept,
                          uint64_t extra) {
  const MemoryLimit limit = SmallestMemoryLimit();
  uint64_t need = 0;
  // A sum past 64 bits would wrap to a small number and seem to fit, so it saturates and is
  // refused.
  if (__builtin_add_overflow(MedianCutBytes(hsize, vsize, cd.omh, cd.edge, cd.edon, planesKept),
                             extra, &need))
    need = UINT64_MAX;
  if (need <= limit.bytes) return {};
  // Both figures round down to whole MiB: a need of 3 MiB and one byte against a limit of 3 MiB
  // prints 3 for both.
  char text[200];
  std::snprintf(text, sizeof text, "out of memory (the image needs about %llu MiB, %s %llu MiB)",
                (unsigned long long)(need >> 20), limit.what.c_str(),
                (unsigned long long)(limit.bytes >> 20));
  return text;
}

void QuantizeImage(const control_data& cd, const ImagePlanes& image, QuantizedImage* out,
                   const RunContext& ctx) {
  const Console& console = ctx.console;
  const int32_t hsize = image.hsize, vsize = image.vsize;
  Print(console, Channel::out, "hsize=%d,vsize=%d\n", hsize, vsize);

  out->palR.assign(size_t(cd.irosuu), 0);
  out->palG.assign(size_t(cd.irosuu), 0);
  out->palB.assign(size_t(cd.irosuu), 0);
  // Without an alpha plane palA and palW stay empty, which later turns their output pointers into
  // null.
  if (image.A) out->palA.assign(size_t(cd.irosuu), 255);
  if (image.A) out->palW.assign(3 * size_t(cd.irosuu), 0.0);
  // Every entry is written by the mapping, so no initial contents are needed.
  out->index.reset(new int32_t[size_t(hsize) * size_t(vsize)]);

  time_t timeValue = std::time(nullptr);
  TimeText(timeValue, out->startText);
  Print(console, Channel::err, "Start Time: %s\n", out->startText);

  // These pointers borrow the storage of out, so its vectors must not be resized until the palette
  // is written.
  QuantizerOutputs outputs;
  outputs.index = out->index.get();
  outputs.palR = out->palR.data();
  outputs.palG = out->palG.data();
  outputs.palB = out->palB.data();
  outputs.kmStart = out->kmStart;
  outputs.kmEnd = out->kmEnd;
  outputs.palA = out->palA.empty() ? nullptr : out->palA.data();
  outputs.palW = out->palW.empty() ? nullptr : out->palW.data();
  // An image with no more colours than asked for is its own palette: no edge
  // pixel is set aside and no stage runs.
  if (cd.exact_colours == 1 && ExactPalette(image, cd.irosuu, outputs)) {
    // The image's own colours: their working values are those of their bytes.
    if (image.A)
      ForwardTransformInterleaved(cd.irosuu, out->palR.data(), out->palG.data(), out->palB.data(),
                                  out->palW.data(), cd.cs, cd.rgamma, cd.gamma, cd.bgamma,
                                  cd.ygamma, cd.a, cd.t * kDegToRad, cd.r, cd.g, cd.b);
    // Entries of alpha 0 sit at the origin whatever their colour bytes transform to; without
    // alpha, palA is empty and the loop does nothing.
    for (size_t k = 0; k < out->palA.size(); ++k)
      if (out->palA[k] == 0) out->palW[3 * k] = out->palW[3 * k + 1] = out->palW[3 * k + 2] = 0.0;
    Print(console, Channel::out, "EDGE gasosuu=0\n");
  } else
    RunMedianCut(cd, image, outputs, int64_t(timeValue), ctx);

  timeValue = std::time(nullptr);
  TimeText(timeValue, out->endText);
  Print(console, Channel::err, "START Time: %s\n", out->startText);
  Print(console, Channel::err, "END   Time: %s\n", out->endText);
  Print(console, Channel::err, "Kmean START Time: %s\n", out->kmStart);
  Print(console, Channel::err, "Kmean   END Time: %s\n", out->kmEnd);
}
