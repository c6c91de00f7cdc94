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
#include "cut/priority.h"
#include "cut/split4.h"
#include "edge/edge_stage.h"
#include "map/map4.h"

namespace {

// A pixel's key: alpha in bits 24..31 above R, G, B; every fully
// transparent pixel has key 0, whatever colour it stored.
uint32_t KeyOf(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return a == 0 ? 0 : uint32_t{a} << 24 | uint32_t{r} << 16 | uint32_t{g} << 8 | uint32_t{b};
}

// The length of the working-space vector from black to white: the alpha
// axis is measured against it, so that its weight means the same in every
// working space.
double BlackToWhite(const control_data& cd, double theta) {
  const uint8_t r[2] = {0, 255}, g[2] = {0, 255}, b[2] = {0, 255};
  double W[6];
  ForwardTransformInterleaved(2, r, g, b, W, cd.cs, cd.rgamma, cd.gamma, cd.bgamma, cd.ygamma, cd.a,
                              theta, cd.r, cd.g, cd.b);
  const double d0 = W[3] - W[0], d1 = W[4] - W[1], d2 = W[5] - W[2];
  return std::sqrt((d0 * d0 + d1 * d1) + d2 * d2);
}

// The distinct keys of the n pixels, ascending, and each pixel's place
// among them in id: numbered first in the order they are met, through a
// hash table, then renumbered by key.
std::vector<uint32_t> NumberKeys(int n, const uint8_t* R, const uint8_t* G, const uint8_t* B,
                                 const uint8_t* A, uint32_t* id) {
  constexpr uint64_t kEmpty = ~uint64_t{0};
  std::vector<uint64_t> slots(1024, kEmpty); // key << 32 | number
  std::vector<uint32_t> met;
  int shift = 64 - 10;
  const auto slot = [&shift](uint32_t key) {
    return size_t((uint64_t{key} * 0x9E3779B97F4A7C15u) >> shift);
  };
  uint32_t lastKey = 0, lastId = 0;
  for (int i = 0; i < n; ++i) {
    const uint32_t key = KeyOf(R[i], G[i], B[i], A[i]);
    if (i > 0 && key == lastKey) {
      id[i] = lastId;
      continue;
    }
    size_t at = slot(key);
    const size_t mask = slots.size() - 1;
    while (slots[at] != kEmpty && uint32_t(slots[at] >> 32) != key) at = (at + 1) & mask;
    if (slots[at] == kEmpty) {
      slots[at] = uint64_t{key} << 32 | met.size();
      met.push_back(key);
      if (2 * met.size() > slots.size()) { // keep the table at most half full
        std::vector<uint64_t> old(slots.size() * 2, kEmpty);
        old.swap(slots);
        --shift;
        for (uint64_t e : old) {
          if (e == kEmpty) continue;
          size_t to = slot(uint32_t(e >> 32));
          while (slots[to] != kEmpty) to = (to + 1) & (slots.size() - 1);
          slots[to] = e;
        }
        at = slot(key);
        while (uint32_t(slots[at] >> 32) != key) at = (at + 1) & (slots.size() - 1);
      }
    }
    lastKey = key;
    lastId = id[i] = uint32_t(slots[at]);
  }
  std::vector<uint64_t>().swap(slots);
  std::vector<uint32_t> order(met.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = uint32_t(k);
  std::sort(order.begin(), order.end(), [&met](uint32_t a, uint32_t b) { return met[a] < met[b]; });
  std::vector<uint32_t> rank(met.size()), table(met.size());
  for (size_t k = 0; k < order.size(); ++k) rank[order[k]] = uint32_t(k), table[k] = met[order[k]];
  for (int i = 0; i < n; ++i) id[i] = rank[id[i]];
  return table;
}

} // namespace

void MedianCutRGBA(const control_data& cd, int32_t hsize, int32_t vsize, uint8_t* R, uint8_t* G,
                   uint8_t* B, const uint8_t* A, int32_t* index, uint8_t* palR, uint8_t* palG,
                   uint8_t* palB, uint8_t* palA, char* kmStart, char* kmEnd,
                   const RunContext& ctx) {
  const int n = hsize * vsize;
  const int K = cd.irosuu;
  int transparent = 0, translucent = 0;
  for (int i = 0; i < n; ++i) {
    if (A[i] == 0) {
      R[i] = G[i] = B[i] = 0;
      ++transparent;
    } else if (A[i] != 255) {
      ++translucent;
    }
  }
  Print(ctx.console, Channel::out, "transparent=%d,translucent=%d\n", transparent, translucent);

  PrepareProgress(ctx, 0);
  if (cd.lpfon == 1) LowPassFilterAlpha(hsize, vsize, R, G, B, A, cd.lpfk);
  DarkClamp(n, R, G, B, cd.hasyori);

  // The distinct colours with alpha, in key order, and each pixel's number.
  std::unique_ptr<uint32_t[]> id(new uint32_t[size_t(n)]);
  const std::vector<uint32_t> table = NumberKeys(n, R, G, B, A, id.get());
  const int d = int(table.size());
  std::vector<uint8_t> cr(d), cg(d), cb(d), ca(d);
  for (int c = 0; c < d; ++c) {
    cr[c] = uint8_t(table[c] >> 16), cg[c] = uint8_t(table[c] >> 8), cb[c] = uint8_t(table[c]);
    ca[c] = uint8_t(table[c] >> 24);
  }

  // Working values of the straight colours; points premultiplied, alpha on
  // an axis of its own, in the working space and in RGB.
  const double theta = cd.t * kDegToRad;
  std::vector<double> W(3 * size_t(d));
  if (d > 0)
    ForwardTransformInterleaved(d, cr.data(), cg.data(), cb.data(), W.data(), cd.cs, cd.rgamma,
                                cd.gamma, cd.bgamma, cd.ygamma, cd.a, theta, cd.r, cd.g, cd.b);
  for (int c = 0; c < d; ++c)
    if (ca[c] != 0 &&
        !(std::isfinite(W[3 * c]) && std::isfinite(W[3 * c + 1]) && std::isfinite(W[3 * c + 2])))
      NonFiniteWorkingValues(cd.cs, cd.a, cd.ygamma, ctx);
  PrepareProgress(ctx, 1);
  // A weight of 0 (or working axes of no length) would leave no alpha to
  // read back from a mean: the axis then keeps a tiny length.
  const double weight = std::max(std::fabs(cd.alpha_weight), 1e-6);
  double S = weight * BlackToWhite(cd, theta);
  if (!(S > 0) || !std::isfinite(S)) S = weight;
  const double Srgb = weight * 255.0 * std::sqrt(3.0);
  std::vector<Quad> point(d), rgbPoint(d);
  std::vector<AlphaClass> cls(d);
  std::vector<uint8_t> opaque(d);
  for (int c = 0; c < d; ++c) {
    const double al = ca[c] / 255.0;
    point[c] = {W[3 * c] * al, W[3 * c + 1] * al, W[3 * c + 2] * al, al * S};
    rgbPoint[c] = {cr[c] * al, cg[c] * al, cb[c] * al, al * Srgb};
    if (ca[c] == 0) point[c] = rgbPoint[c] = Quad{0, 0, 0, 0};
    cls[c] = ClassOf(ca[c]);
    opaque[c] = ca[c] == 255;
  }

  // Edges of what is seen: the premultiplied colours.
  std::unique_ptr<int16_t[]> labels(new int16_t[size_t(n)]());
  std::unique_ptr<double[]> likeness(cd.edge == 4 ? new double[size_t(n)]() : nullptr);
  int edgeCount = 0;
  {
    const size_t np = static_cast<size_t>(n);
    std::vector<uint8_t> pr(np), pg(np), pb(np);
    for (int i = 0; i < n; ++i) {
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
  for (int i = 0; i < n; ++i) {
    if (A[i] == 0) continue;
    const uint32_t c = id[size_t(i)];
    ++count[c];
    if (weighs) edgeWeight[c] += PixelWeight(likeness[i], pp);
  }
  likeness.reset();
  labels.reset();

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
  if (SplitLoop4(colours, boxes, {cd.omh, cd.bun, cd.pw}, &cut, ctx) != 0) {
    Print(ctx.console, Channel::err, "Jacobi syuusoku simasen!!\n");
    throw RunEnd{kExitRuntime, EndReason::solver};
  }
  Print(ctx.console, Channel::out, "edge denai gasosuu = %d\n", int(cut.total));
  Print(ctx.console, Channel::out, "palette sou gasosuu=%d\n", int(cut.total));

  std::vector<Quad> entry = cut.mean;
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
    if (cut.kind[j] == BoxKind::empty) {
      palA[j] = 0;
    } else if (cut.kind[j] != BoxKind::translucent) {
      palA[j] = 255;
    } else {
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
    if (palA[j] == 0) {
      palR[j] = palG[j] = palB[j] = 0;
      pal.point[j] = rgbPal.point[j] = Quad{0, 0, 0, 0};
      continue;
    }
    const double al = palA[j] / 255.0;
    pal.point[j] = {records[j].c1 * al, records[j].c2 * al, records[j].c3 * al, al * S};
    rgbPal.point[j] = {palR[j] * al, palG[j] * al, palB[j] * al, al * Srgb};
  }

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
