// Frames for fixed, given and shared palettes. They run the same stages as
// MedianCut, in the same order, over the pixels of every image at once where
// a stage does not look at neighbours (the numbering of colours, the cut,
// k-means, the nearest mapping) and image by image where it does (the
// low-pass filter, the edges, the diffusions).
#include "core/palette_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <unordered_set>

#include "color/back_conversion.h"
#include "color/colours.h"
#include "color/prefilter.h"
#include "color/transform.h"
#include "common/labels.h"
#include "common/late_release.h"
#include "common/parallel.h"
#include "common/run_end.h"
#include "core/mediancut.h"
#include "cut/box_palette.h"
#include "cut/split.h"
#include "edge/edge_stage.h"
#include "map/diffusion.h"
#include "map/kmeans.h"
#include "map/kmeans_fixed.h"
#include "map/nearest.h"

int64_t ImageSet::Pixels() const {
  int64_t n = 0;
  for (size_t i = 0; i < hsize.size(); ++i) n += int64_t(hsize[i]) * vsize[i];
  return n;
}

std::string WorkingSettings(const control_data& cd) {
  char text[512];
  std::snprintf(text, sizeof text,
                "cs=%d r=%a g=%a b=%a gamma=%a rgamma=%a bgamma=%a ygamma=%a t=%a a=%a", cd.cs,
                cd.r, cd.g, cd.b, cd.gamma, cd.rgamma, cd.bgamma, cd.ygamma, cd.t, cd.a);
  return text;
}

namespace {

// The filters and the working colours of every pixel of the set: colours
// (distinct, numbered) and id (one per pixel).
std::vector<ColourW> PrepareWorking(const control_data& cd, const ImageSet& set, uint32_t* id,
                                    const RunContext& ctx) {
  const int64_t n = set.Pixels();
  int64_t at = 0;
  PrepareProgress(ctx, 0);
  for (size_t i = 0; i < set.hsize.size(); ++i) {
    if (cd.lpfon == 1)
      LowPassFilter(set.hsize[i], set.vsize[i], set.R + at, set.G + at, set.B + at, cd.lpfk);
    at += int64_t(set.hsize[i]) * set.vsize[i];
  }
  std::vector<ColourW> colours;
  if (n == 0) return colours;
  DarkClamp(int(n), set.R, set.G, set.B, cd.hasyori);
  colours = WorkingColours(int(n), set.R, set.G, set.B, id, cd.cs, cd.rgamma, cd.gamma, cd.bgamma,
                           cd.ygamma, cd.a, cd.t * kDegToRad, cd.r, cd.g, cd.b,
                           std::max(1, ctx.threads), &ctx);
  for (const ColourW& c : colours)
    if (!std::isfinite(c.w1) || !std::isfinite(c.w2) || !std::isfinite(c.w3))
      NonFiniteWorkingValues(cd.cs, cd.a, cd.ygamma, ctx);
  PrepareProgress(ctx, 1);
  return colours;
}

// The working values of given colours: the saved ones when they belong to
// these settings, else those a pixel of the colour gets (no filter, no
// clamp: they are the colours asked for).
void GivenWorking(const control_data& cd, const GivenColours& given, double* W1, double* W2,
                  double* W3, const RunContext& ctx) {
  const size_t K = given.Size();
  if (given.W1.size() == K && K > 0) {
    std::copy(given.W1.begin(), given.W1.end(), W1);
    std::copy(given.W2.begin(), given.W2.end(), W2);
    std::copy(given.W3.begin(), given.W3.end(), W3);
    return;
  }
  std::vector<uint32_t> id(K);
  const std::vector<ColourW> colours = WorkingColours(
      int(K), given.R.data(), given.G.data(), given.B.data(), id.data(), cd.cs, cd.rgamma, cd.gamma,
      cd.bgamma, cd.ygamma, cd.a, cd.t * kDegToRad, cd.r, cd.g, cd.b, 1);
  for (size_t k = 0; k < K; ++k) {
    const ColourW& c = colours[id[k]];
    if (!std::isfinite(c.w1) || !std::isfinite(c.w2) || !std::isfinite(c.w3))
      NonFiniteWorkingValues(cd.cs, cd.a, cd.ygamma, ctx);
    W1[k] = c.w1;
    W2[k] = c.w2;
    W3[k] = c.w3;
  }
}

// The back-conversion, the given entries' bytes as given, and the mapping
// of every image: nearest (edon 0, over all pixels at once) or a diffusion
// (image by image).
void MapAll(const control_data& cd, const ImageSet& set, const std::vector<ColourW>& colours,
            const uint32_t* id, const GivenColours& given, int K, UsedPalette* used, int32_t* index,
            const RunContext& ctx) {
  const int n = int(set.Pixels());
  const int ncolours = int(colours.size());
  if (cd.edon == 0)
    Dithering(n, colours.data(), ncolours, id, K, used->W1.data(), used->W2.data(), used->W3.data(),
              index, ctx);

  std::vector<double> w1 = used->W1, w2 = used->W2, w3 = used->W3;
  std::vector<JYUSHIN_INDEX<double>> records(static_cast<size_t>(K));
  used->R.assign(size_t(K), 0);
  used->G.assign(size_t(K), 0);
  used->B.assign(size_t(K), 0);
  PaletteBackConversion(K, w1.data(), w2.data(), w3.data(), records.data(), used->R.data(),
                        used->G.data(), used->B.data(), cd.cs, cd.r, cd.g, cd.b, cd.t * kDegToRad,
                        cd.a, cd.gamma, cd.rgamma, cd.bgamma, cd.ygamma);
  // A given colour is written as given, whatever its way back would round to.
  std::copy(given.R.begin(), given.R.end(), used->R.begin());
  std::copy(given.G.begin(), given.G.end(), used->G.begin());
  std::copy(given.B.begin(), given.B.end(), used->B.begin());

  // A narrow image's diffusion keeps few threads busy (a thread takes 256
  // columns): with at least as many images as threads, the images are
  // diffused side by side, one thread each. No index depends on it.
  const size_t images = set.hsize.size();
  std::vector<int64_t> first(images + 1, 0);
  for (size_t i = 0; i < images; ++i)
    first[i + 1] = first[i] + int64_t(set.hsize[i]) * set.vsize[i];
  const bool side_by_side = images > 1 && images >= size_t(ctx.threads);
  RunContext each = ctx;
  if (side_by_side) each.threads = 1;
  const auto diffuse = [&](int64_t i) {
    const int32_t h = set.hsize[size_t(i)], v = set.vsize[size_t(i)];
    const int64_t at = first[size_t(i)];
    if (cd.edon == 1)
      Dithering1(h, v, cd.dither, cd.per, set.R + at, set.G + at, set.B + at, K, used->R.data(),
                 used->G.data(), used->B.data(), index + at, each);
    else if (cd.edon == 2)
      Dithering2(h, v, cd.dither, cd.per, colours.data(), id + at, K, records.data(), index + at,
                 each);
  };
  if (side_by_side)
    ParallelParts(ctx.threads, int64_t(images), diffuse);
  else
    for (size_t i = 0; i < images; ++i) diffuse(int64_t(i));
}

} // namespace

void FindSharedPalette(const control_data& cd, const ImageSet& set, const GivenColours& fixed,
                       int32_t* index, UsedPalette* used, char* kmStart, char* kmEnd,
                       const RunContext& ctx) {
  const int n = int(set.Pixels());
  const int irosuu = cd.irosuu;
  const int F = int(fixed.Size());
  // The transparent entry, when there is one, is the last; the search and
  // the mapping see only the entries before it.
  const int T = set.A && F < irosuu ? 1 : 0;
  const int opaque = irosuu - T;
  const int free = opaque - F;

  std::unique_ptr<uint32_t[]> id(new uint32_t[size_t(n)]);
  std::vector<ColourW> colours = PrepareWorking(cd, set, id.get(), ctx);
  const int ncolours = int(colours.size());

  // Edges image by image; the labels of the set follow its pixels.
  std::unique_ptr<int16_t[]> labels(new int16_t[size_t(n)]);
  if (static_cast<unsigned>(cd.edge) > 6) std::fill(labels.get(), labels.get() + n, int16_t{0});
  std::unique_ptr<double[]> likeness(cd.edge == 4 ? new double[size_t(n)] : nullptr);
  int edgeCount = 0;
  int64_t at = 0;
  for (size_t i = 0; i < set.hsize.size(); ++i) {
    edgeCount +=
        EdgeDetect(set.hsize[i], set.vsize[i], set.R + at, set.G + at, set.B + at, cd.edge, cd.et,
                   labels.get() + at, likeness ? likeness.get() + at : nullptr, ctx.threads);
    at += int64_t(set.hsize[i]) * set.vsize[i];
  }
  Print(ctx.console, Channel::out, "EDGE gasosuu=%d\n", edgeCount);

  // Pixels of a fixed colour have their entry already: the cut spends its
  // boxes on the others.
  if (F > 0) {
    std::unordered_set<uint32_t> keys;
    for (int k = 0; k < F; ++k) keys.insert(ColourKey(fixed.R[k], fixed.G[k], fixed.B[k]));
    for (int p = 0; p < n; ++p)
      if (labels[p] != kLabelEdge && keys.count(ColourKey(set.R[p], set.G[p], set.B[p]))) {
        labels[p] = kLabelEdge;
        ++edgeCount;
      }
  }
  // So are the transparent pixels.
  for (int p = 0; T > 0 && p < n; ++p)
    if (labels[p] != kLabelEdge && set.A[p] == 0) {
      labels[p] = kLabelEdge;
      ++edgeCount;
    }

  used->W1.assign(size_t(opaque), 0.0);
  used->W2.assign(size_t(opaque), 0.0);
  used->W3.assign(size_t(opaque), 0.0);
  GivenWorking(cd, fixed, used->W1.data(), used->W2.data(), used->W3.data(), ctx);
  double* W1pal = used->W1.data() + F;
  double* W2pal = used->W2.data() + F;
  double* W3pal = used->W3.data() + F;
  if (free >= 2 && (F == 0 || edgeCount < n)) {
    std::vector<BoxRecord> boxes(static_cast<size_t>(free));
    std::vector<Triple> boxSums(static_cast<size_t>(free));
    int nonEdgeCount = 0;
    if (SplitLoop(n, colours.data(), ncolours, nullptr, id.get(), labels.get(), edgeCount,
                  likeness.get(), free, cd.omh, cd.bun, cd.pw, cd.pw2, cd.bai, cd.edge,
                  boxes.data(), boxSums.data(), &nonEdgeCount, reinterpret_cast<uint32_t*>(index),
                  ctx) != 0) {
      Print(ctx.console, Channel::err, "Jacobi syuusoku simasen!!\n");
      throw RunEnd{kExitRuntime, EndReason::solver};
    }
    PaletteFromBoxes(free, boxes.data(), boxSums.data(), nonEdgeCount, W1pal, W2pal, W3pal, ctx);
  } else if (free >= 1) {
    // One free entry, or no pixel left to cut: the mean of the pixels not
    // set aside (white, as for an empty box, when there is none), repeated.
    double s1 = 0, s2 = 0, s3 = 0;
    int count = 0;
    for (int p = 0; p < n; ++p)
      if (labels[p] != kLabelEdge) {
        s1 += colours[id[p]].w1;
        s2 += colours[id[p]].w2;
        s3 += colours[id[p]].w3;
        ++count;
      }
    for (int k = 0; k < free; ++k) {
      W1pal[k] = count > 0 ? s1 / count : 255.0;
      W2pal[k] = count > 0 ? s2 / count : 255.0;
      W3pal[k] = count > 0 ? s3 / count : 255.0;
    }
  }
  Discard(ctx, std::move(likeness));

  if (cd.kmon == 1) {
    if (F == 0)
      KMeans(n, colours.data(), ncolours, id.get(), labels.get(), opaque, used->W1.data(),
             used->W2.data(), used->W3.data(), index, cd.r, cd.g, cd.b, kmStart, kmEnd, ctx);
    else
      KMeansFixed(n, colours.data(), ncolours, id.get(), labels.get(), opaque, F, used->W1.data(),
                  used->W2.data(), used->W3.data(), kmStart, kmEnd, ctx);
  }
  Discard(ctx, std::move(labels));

  MapAll(cd, set, colours, id.get(), fixed, opaque, used, index, ctx);
  if (T > 0) {
    for (int p = 0; p < n; ++p)
      if (set.A[p] == 0) index[p] = opaque;
    used->R.push_back(0);
    used->G.push_back(0);
    used->B.push_back(0);
    used->W1.push_back(0.0);
    used->W2.push_back(0.0);
    used->W3.push_back(0.0);
    used->A.assign(size_t(opaque), 255);
    used->A.push_back(0);
  }
  Discard(ctx, std::move(id));
}

void MapToGivenPalette(const control_data& cd, const ImageSet& set, const GivenColours& palette,
                       int32_t* index, UsedPalette* used, const RunContext& ctx) {
  const int64_t n = set.Pixels();
  const int K = int(palette.Size());
  std::unique_ptr<uint32_t[]> id(new uint32_t[size_t(n)]);
  const std::vector<ColourW> colours = PrepareWorking(cd, set, id.get(), ctx);
  used->W1.assign(size_t(K), 0.0);
  used->W2.assign(size_t(K), 0.0);
  used->W3.assign(size_t(K), 0.0);
  GivenWorking(cd, palette, used->W1.data(), used->W2.data(), used->W3.data(), ctx);
  int transparent = -1;
  for (int k = 0; set.A && k < K && k < int(palette.A.size()) && transparent < 0; ++k)
    if (palette.A[size_t(k)] == 0) transparent = k;
  if (transparent < 0 || K == 1) {
    MapAll(cd, set, colours, id.get(), palette, K, used, index, ctx);
    Discard(ctx, std::move(id));
    return;
  }
  // The other entries, in order, are the palette the pixels are mapped to.
  GivenColours rest;
  UsedPalette mapped;
  std::vector<int32_t> original;
  for (int k = 0; k < K; ++k) {
    if (k == transparent) continue;
    rest.R.push_back(palette.R[size_t(k)]);
    rest.G.push_back(palette.G[size_t(k)]);
    rest.B.push_back(palette.B[size_t(k)]);
    mapped.W1.push_back(used->W1[size_t(k)]);
    mapped.W2.push_back(used->W2[size_t(k)]);
    mapped.W3.push_back(used->W3[size_t(k)]);
    original.push_back(k);
  }
  MapAll(cd, set, colours, id.get(), rest, K - 1, &mapped, index, ctx);
  Discard(ctx, std::move(id));
  for (int64_t p = 0; p < n; ++p)
    index[p] = set.A[p] == 0 ? transparent : original[size_t(index[p])];
  used->R = palette.R;
  used->G = palette.G;
  used->B = palette.B;
  used->A = palette.A;
}

void QuantizeSet(const control_data& cd, const ImageSet& set, const GivenColours& given,
                 const GivenColours& fixed, int32_t* index, UsedPalette* used,
                 QuantizedImage* times, const RunContext& ctx) {
  for (size_t i = 0; i < set.hsize.size(); ++i)
    Print(ctx.console, Channel::out, "hsize=%d,vsize=%d\n", set.hsize[i], set.vsize[i]);
  time_t timeValue = std::time(nullptr);
  TimeText(timeValue, times->startText);
  Print(ctx.console, Channel::err, "Start Time: %s\n", times->startText);
  if (given.Size() > 0)
    MapToGivenPalette(cd, set, given, index, used, ctx);
  else
    FindSharedPalette(cd, set, fixed, index, used, times->kmStart, times->kmEnd, ctx);
  timeValue = std::time(nullptr);
  TimeText(timeValue, times->endText);
  Print(ctx.console, Channel::err, "START Time: %s\n", times->startText);
  Print(ctx.console, Channel::err, "END   Time: %s\n", times->endText);
  Print(ctx.console, Channel::err, "Kmean START Time: %s\n", times->kmStart);
  Print(ctx.console, Channel::err, "Kmean   END Time: %s\n", times->kmEnd);
}
