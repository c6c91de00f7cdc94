// The quantizer frame: the stages in their fixed order, with the conditions
// under which each runs. The stages live in their subsystems.
#include "core/mediancut.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "color/back_conversion.h"
#include "color/ciede2000.h"
#include "color/colours.h"
#include "color/prefilter.h"
#include "color/transform.h"
#include "common/late_release.h"
#include "common/numeric.h"
#include "common/run_end.h"
#include "cut/box_palette.h"
#include "cut/split.h"
#include "edge/edge_stage.h"
#include "map/diffusion.h"
#include "map/keep_colours.h"
#include "map/kmeans.h"
#include "map/nearest.h"

void NonFiniteWorkingValues(int cs, double a, double ygamma, const RunContext& ctx) {
  if ((cs == 1 || cs == 2) && ygamma != std::floor(ygamma))
    Print(ctx.console, Channel::err,
          "quorvane: -cs %d with -ygamma %g gives colour values that are not numbers "
          "(a negative a*/u* has no fractional power); use -ygamma 1 with -cs 1 and 2\n",
          cs, ygamma);
  else if ((cs == 5 || cs == 6) && a == 0)
    Print(ctx.console, Channel::err,
          "quorvane: -cs %d with -a 0 gives colour values that are not numbers; "
          "use an -a other than 0 with -cs 5 and 6\n",
          cs);
  else
    Print(ctx.console, Channel::err,
          "quorvane: these settings give colour values that are not finite numbers; "
          "use smaller -r, -g, -b or other -a, -gamma, -rgamma, -bgamma, -ygamma\n");
  throw RunEnd{kExitRuntime, EndReason::non_finite};
}

uint64_t MedianCutBytes(int32_t hsize, int32_t vsize, int32_t omh, int32_t edge, int32_t edon,
                        bool planesKept) {
  const int64_t n = int64_t{hsize} * vsize;
  // Per pixel: its colour number, label and place in the cut's run, the
  // caller's index map (the cut's scratch) and, while the cut runs, the
  // caller's planes unless they are given back before it (about 15 bytes a
  // pixel at the peak of a photograph's default run, 18 with the planes);
  // with edge-likeness its weight and index.
  // Per distinct colour (at most one a pixel, and 2^24): its working values
  // and the cut's lists and scratch, most with the real-valued thresholds'
  // sorted points and, for the scatter, every colour's terms.
  const uint64_t planes = planesKept || edon == 1 ? 3 : 0;
  const uint64_t per_pixel = 17 + planes + (edge == 4 ? 16 : 0);
  const uint64_t per_colour = omh == 4 ? 200 : omh == 3 ? 170 : 110;
  const uint64_t colours = std::min<uint64_t>(uint64_t(n), uint64_t(1) << 24);
  // The diffusion's rows of errors, up to 4 doubles a column (3 channels and
  // the spare lane of the vector kernel), as many as any kernel on any
  // number of threads keeps.
  const uint64_t error_rows = uint64_t(DiffusionRowsFor(hsize, vsize, 2, INT32_MAX).rows);
  return uint64_t(n) * per_pixel + colours * per_colour +
         error_rows * uint64_t(hsize) * 4 * sizeof(double) + (uint64_t(64) << 20);
}

void MedianCut(int32_t hsize, int32_t vsize, uint8_t* R, uint8_t* G, uint8_t* B, int32_t* index,
               uint8_t* palR, uint8_t* palG, uint8_t* palB, int32_t edge, int32_t et, int32_t edon,
               int32_t kmon, double r, double g, double b, double gamma, int32_t omh,
               int32_t hasyori, int32_t dither, int32_t cs, double per,
               [[maybe_unused]] int32_t div, double pw, double pw2, double t, double a,
               double rgamma, double bgamma, double ygamma, int32_t bun, int32_t lpfon, double bai,
               double lpfk, int32_t irosuu, char* kmStart, char* kmEnd,
               [[maybe_unused]] int64_t timeValue, const RunContext& ctx, const ExtraStages& extra,
               const std::function<void()>& releasePlanes) {
  const int n = hsize * vsize;

  PrepareProgress(ctx, 0);
  if (lpfon == 1) LowPassFilter(hsize, vsize, R, G, B, lpfk);
  PrepareProgress(ctx, 0);

  // Every later stage reads a pixel's working values through its colour,
  // numbered in the colours' Z-order so that near colours sit near in every
  // table (the cut keeps that order for its own).
  const double theta = t * kDegToRad;
  // Every entry is written by the numbering: no need to clear it first.
  std::unique_ptr<uint32_t[]> id(new uint32_t[size_t(n)]);
  std::vector<ColourW> colours;
  if (n > 0) {
    DarkClamp(n, R, G, B, hasyori);
    colours = WorkingColours(n, R, G, B, id.get(), cs, rgamma, gamma, bgamma, ygamma, a, theta, r,
                             g, b, std::max(1, ctx.threads), &ctx);
    for (const ColourW& c : colours)
      if (!std::isfinite(c.w1) || !std::isfinite(c.w2) || !std::isfinite(c.w3))
        NonFiniteWorkingValues(cs, a, ygamma, ctx);
  }
  PrepareProgress(ctx, 1);

  // The edge modes label every pixel; any other leaves the labels as they
  // are, zero.
  std::unique_ptr<int16_t[]> labels(new int16_t[size_t(n)]);
  if (static_cast<unsigned>(edge) > 6) std::fill(labels.get(), labels.get() + n, int16_t{0});
  std::unique_ptr<double[]> likeness(edge == 4 ? new double[size_t(n)] : nullptr);
  const int edgeCount =
      EdgeDetect(hsize, vsize, R, G, B, edge, et, labels.get(), likeness.get(), ctx.threads);
  PrepareProgress(ctx, 2);
  Print(ctx.console, Channel::out, "EDGE gasosuu=%d\n", edgeCount);
  // The planes would be three bytes a pixel of the cut's peak; only the
  // diffusion in RGB reads them again.
  if (releasePlanes && edon != 1) releasePlanes();

  // Only k-means reads the box labels: without it the labels go once the cut
  // has read the edge pixels' marks, before its peak.
  const bool labelsAfterCut = kmon == 1;
  const auto dropLabels = [&] { Discard(ctx, std::move(labels)); };
  std::vector<BoxRecord> boxes(irosuu);
  std::vector<Triple> boxSums(irosuu);
  int nonEdgeCount = 0;
  if (SplitLoop(n, colours.data(), static_cast<int>(colours.size()), nullptr, id.get(),
                labels.get(), edgeCount, likeness.get(), irosuu, omh, bun, pw, pw2, bai, edge,
                boxes.data(), boxSums.data(), &nonEdgeCount, reinterpret_cast<uint32_t*>(index),
                ctx, labelsAfterCut ? std::function<void()>{} : dropLabels) != 0) {
    Print(ctx.console, Channel::err, "Jacobi syuusoku simasen!!\n");
    throw RunEnd{kExitRuntime, EndReason::solver};
  }
  Discard(ctx, std::move(likeness));

  std::vector<double> W1pal(irosuu), W2pal(irosuu), W3pal(irosuu);
  PaletteFromBoxes(irosuu, boxes.data(), boxSums.data(), nonEdgeCount, W1pal.data(), W2pal.data(),
                   W3pal.data(), ctx);

  const int ncolours = static_cast<int>(colours.size());
  if (kmon == 1)
    KMeans(n, colours.data(), ncolours, id.get(), labels.get(), irosuu, W1pal.data(), W2pal.data(),
           W3pal.data(), index, r, g, b, kmStart, kmEnd, ctx);
  if (labels) Discard(ctx, std::move(labels));
  if (extra.keep_area > 0) {
    // An entry shows a colour when the bytes written for both lie within
    // CIEDE2000 1.0 of each other, the measure of --report.
    const BackConversion bc =
        PrepareBackConversion(cs, r, g, b, theta, a, gamma, rgamma, bgamma, ygamma);
    const auto lab = [&bc](const ColourW& w) {
      const BackConvertedEntry e = BackConvertEntry(bc, w.w1, w.w2, w.w3);
      return SrgbToLab(ChannelToByte(e.r), ChannelToByte(e.g), ChannelToByte(e.b));
    };
    KeepLargeColours(hsize, vsize, colours.data(), ncolours, id.get(), irosuu, W1pal.data(),
                     W2pal.data(), W3pal.data(), extra.keep_area,
                     [&lab](const ColourW& colour, const ColourW& entry) {
                       return CIEDE2000(lab(colour), lab(entry)) <= 1.0;
                     });
  }

  if (edon == 0)
    Dithering(n, colours.data(), ncolours, id.get(), irosuu, W1pal.data(), W2pal.data(),
              W3pal.data(), index, ctx);

  std::vector<JYUSHIN_INDEX<double>> records(irosuu);
  PaletteBackConversion(irosuu, W1pal.data(), W2pal.data(), W3pal.data(), records.data(), palR,
                        palG, palB, cs, r, g, b, theta, a, gamma, rgamma, bgamma, ygamma);

  if (edon == 1)
    Dithering1(hsize, vsize, dither, per, R, G, B, irosuu, palR, palG, palB, index, ctx);
  else if (edon == 2)
    Dithering2(hsize, vsize, dither, per, colours.data(), id.get(), irosuu, records.data(), index,
               ctx);
  Discard(ctx, std::move(id));
}
