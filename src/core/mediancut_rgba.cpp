/*
 * Builds a palette with alpha for an image and maps the pixels to it. The pixels become distinct
 * colours, each a point of its colour multiplied by alpha and its alpha scaled by S; the cut,
 * k-means and the mapping in working values share these points. The entries found are divided by
 * their alpha for the conversion to bytes, then multiplied again by the stored alpha for the
 * mapping. When the image has transparent pixels, the last entry is kept for them and the cut gets
 * one box fewer.
 */
#include "core/mediancut_rgba.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "color/back_conversion.h"
#include "color/prefilter.h"
#include "color/prefilter_alpha.h"
#include "color/transform.h"
#include "common/jyushin_index.h"
#include "common/labels.h"
#include "common/run_end.h"
#include "core/mediancut.h"
#include "core/rgba_colours.h"
#include "cut/priority.h"
#include "cut/split4.h"
#include "edge/edge_stage.h"
#include "map/map4.h"

void MedianCutRGBA(const control_data& cd, int32_t hsize, int32_t vsize, uint8_t* R, uint8_t* G,
                   uint8_t* B, const uint8_t* A, int32_t* index, uint8_t* palR, uint8_t* palG,
                   uint8_t* palB, uint8_t* palA, char* kmStart, char* kmEnd, const RunContext& ctx,
                   double* palW) {
  const int n = hsize * vsize;
  const int K = cd.irosuu;
  RgbaColours rc;
  PrepareRgbaColours(cd, hsize, vsize, R, G, B, A, &rc, ctx);
  const int transparent = rc.transparent;
  const int d = rc.d;
  const double S = rc.S, Srgb = rc.Srgb;
  const std::vector<Quad>& point = rc.point;
  const std::vector<Quad>& rgbPoint = rc.rgbPoint;
  const std::vector<AlphaClass>& cls = rc.cls;
  const std::vector<uint8_t>& opaque = rc.opaque;
  // Taken out of rc, whose id is null from here on; the references above stay valid as long as rc
  // lives.
  std::unique_ptr<uint32_t[]> id = std::move(rc.id);
  const double theta = cd.t * kDegToRad;

  // Edges of what is seen: the premultiplied colours.
  std::unique_ptr<int16_t[]> labels(new int16_t[size_t(n)]());
  std::unique_ptr<double[]> likeness(cd.edge == 4 ? new double[size_t(n)]() : nullptr);
  int edgeCount = 0;
  {
    const size_t np = static_cast<size_t>(n);
    std::vector<uint8_t> pr(np), pg(np), pb(np);
    for (int i = 0; i < n; ++i) {
      // Adding 127 rounds to the nearest byte: 200 at alpha 127 gives 25527 / 255 = 100, where
      // plain division would give 99. A transparent pixel becomes black whatever colour it stores,
      // so hidden colours make no edges.
      pr[i] = uint8_t((unsigned(R[i]) * A[i] + 127) / 255);
      pg[i] = uint8_t((unsigned(G[i]) * A[i] + 127) / 255);
      pb[i] = uint8_t((unsigned(B[i]) * A[i] + 127) / 255);
    }
    edgeCount = EdgeDetect(hsize, vsize, pr.data(), pg.data(), pb.data(), cd.edge, cd.et,
                           labels.get(), likeness.get(), ctx.threads);
  }
  Print(ctx.console, Channel::out, "EDGE gasosuu=%d\n", edgeCount);
  PrepareProgress(ctx, 2);
  // Every pixel that is not transparent steers the palette, edges too: in
  // images with alpha the edges are outlines against the transparency and
  // their antialiasing, a large share of what is seen (set aside, they cost
  // icons up to twice the colour error). Edge-likeness still weighs the
  // priorities.
  const PriorityParams pp{cd.bun, cd.edge, cd.pw, cd.pw2, cd.bai};
  const bool weighs = WeighsPixels(pp);
  std::vector<int64_t> count(d, 0);
  std::vector<double> edgeWeight(weighs ? d : 0, 0.0);
  // The cut works on colours, not pixels, so counts and weights are summed per colour. Transparent
  // pixels add to neither and cannot pull an entry towards them.
  for (int i = 0; i < n; ++i) {
    if (A[i] == 0) continue;
    const uint32_t c = id[size_t(i)];
    ++count[c];
    if (weighs) edgeWeight[c] += PixelWeight(likeness[i], pp);
  }
  likeness.reset();
  labels.reset();

  // With K = 16 and some transparent pixels, the cut fills entries 0 to 14 and entry 15 is the
  // transparent one.
  const int transparentEntry = transparent > 0 ? K - 1 : -1;
  const int boxes = transparent > 0 ? K - 1 : K;
  Colours4 colours;
  colours.n = d;
  colours.point = point.data();
  colours.count = count.data();
  colours.edgeWeight = weighs ? edgeWeight.data() : nullptr;
  colours.opaque = opaque.data();
  Cut4Result cut;
  PrepareProgress(ctx, 3);
  // A failure ends the run here, before any palette byte or index is written.
  if (SplitLoop4(colours, boxes, {cd.omh, cd.bun, cd.pw}, &cut, ctx) != 0) {
    Print(ctx.console, Channel::err, "Jacobi syuusoku simasen!!\n");
    throw RunEnd{kExitRuntime, EndReason::solver};
  }
  Print(ctx.console, Channel::out, "edge denai gasosuu = %d\n", int(cut.total));
  Print(ctx.console, Channel::out, "palette sou gasosuu=%d\n", int(cut.total));

  std::vector<Quad> entry = cut.mean;
  // K-means moves the entries in place but leaves cut.kind as the cut set it, and the loops below
  // still take each entry's alpha from that kind.
  if (cd.kmon == 1) {
    std::vector<uint8_t> group(boxes);
    for (int j = 0; j < boxes; ++j)
      group[j] = cut.kind[j] == BoxKind::opaque        ? 1
                 : cut.kind[j] == BoxKind::translucent ? 2
                 : cut.kind[j] == BoxKind::mixed       ? 3
                                                       : 0;
    KMeans4(d, point.data(), count.data(), opaque.data(), boxes, group.data(), entry.data(),
            kmStart, kmEnd, ctx);
  }

  // A box of both kinds (only when a single box is left beside the
  // transparent entry) is an opaque entry, which its opaque pixels must take:
  // it takes their mean.
  for (int j = 0; j < boxes; ++j) {
    if (cut.kind[j] != BoxKind::mixed) continue;
    Quad sum{0, 0, 0, 0};
    double pixels = 0;
    // Goes by the boxes of the cut, and replaces whatever k-means made of this entry. Each colour
    // counts by its pixels: coordinates 10 and 20 with counts 3 and 1 give 50 / 4 = 12.5.
    for (int c = 0; c < d; ++c) {
      if (cut.boxOf[c] != j || !opaque[c]) continue;
      for (int k = 0; k < 4; ++k) sum[k] += double(count[c]) * point[c][k];
      pixels += double(count[c]);
    }
    for (int k = 0; k < 4; ++k) entry[j][k] = sum[k] / pixels;
  }

  // Each entry's alpha, and its straight colour back to RGB.
  std::vector<double> W1(K, 0.0), W2(K, 0.0), W3(K, 0.0);
  for (int j = 0; j < boxes; ++j) {
    double al = 1.0;
    // An empty box gets alpha 0 while al stays 1, so the division below never meets a zero.
    if (cut.kind[j] == BoxKind::empty) {
      palA[j] = 0;
    } else if (cut.kind[j] != BoxKind::translucent) {
      palA[j] = 255;
    } else {
      // The lower bound keeps the division finite and the byte at 1 or more: at 0 the entry would
      // be handled as a transparent one further down.
      al = std::clamp(entry[j][3] / S, 1 / 255.0, 1.0);
      palA[j] = uint8_t(std::clamp(std::lround(al * 255), 1L, 255L));
    }
    W1[j] = entry[j][0] / al, W2[j] = entry[j][1] / al, W3[j] = entry[j][2] / al;
  }
  if (transparentEntry >= 0) palA[transparentEntry] = 0;
  std::vector<JYUSHIN_INDEX<double>> records(K);
  PaletteBackConversion(K, W1.data(), W2.data(), W3.data(), records.data(), palR, palG, palB, cd.cs,
                        cd.r, cd.g, cd.b, theta, cd.a, cd.gamma, cd.rgamma, cd.bgamma, cd.ygamma);
  Palette4 pal, rgbPal;
  pal.point.resize(K);
  rgbPal.point.resize(K);
  pal.alpha.assign(palA, palA + K);
  rgbPal.alpha = pal.alpha;
  pal.transparent = rgbPal.transparent = transparentEntry;
  for (int j = 0; j < K; ++j) {
    // Has to follow the back conversion, which writes bytes for all K entries, these included.
    // Empty boxes are cleared here as well as the transparent entry.
    if (palA[j] == 0) {
      if (palW) palW[3 * j] = palW[3 * j + 1] = palW[3 * j + 2] = 0.0;
      palR[j] = palG[j] = palB[j] = 0;
      pal.point[j] = rgbPal.point[j] = Quad{0, 0, 0, 0};
      continue;
    }
    // Taken from the stored byte, not from the al used above, so that the mapping compares with
    // the alpha actually written: 0.5 was rounded to 128, which is about 0.502 here.
    const double al = palA[j] / 255.0;
    pal.point[j] = {records[j].c1 * al, records[j].c2 * al, records[j].c3 * al, al * S};
    if (palW)
      palW[3 * j] = records[j].c1, palW[3 * j + 1] = records[j].c2, palW[3 * j + 2] = records[j].c3;
    rgbPal.point[j] = {palR[j] * al, palG[j] * al, palB[j] * al, al * Srgb};
  }

  // A negative alpha_edon leaves the choice to edon. Nearest mapping settles each distinct colour
  // once and looks the pixels up; diffusion works through the pixels, in RGB for 1 and in working
  // values for any other mode, each with the palette points of its own space.
  const int32_t edon = cd.alpha_edon < 0 ? cd.edon : cd.alpha_edon;
  if (edon == 0) {
    std::vector<int32_t> entryOf(d);
    Nearest4(d, point.data(), cls.data(), pal, entryOf.data());
    for (int i = 0; i < n; ++i) index[i] = entryOf[id[size_t(i)]];
  } else if (edon == 1) {
    Diffusion4(hsize, vsize, cd.dither, cd.per, rgbPoint.data(), cls.data(), id.get(), rgbPal,
               index, ctx);
  } else {
    Diffusion4(hsize, vsize, cd.dither, cd.per, point.data(), cls.data(), id.get(), pal, index,
               ctx);
  }
}
