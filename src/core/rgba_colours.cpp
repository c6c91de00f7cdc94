#include "core/rgba_colours.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "color/prefilter.h"
#include "color/prefilter_alpha.h"
#include "color/transform.h"
#include "common/labels.h"
#include "core/mediancut.h"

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

void PrepareRgbaColours(const control_data& cd, int32_t hsize, int32_t vsize, uint8_t* R,
                        uint8_t* G, uint8_t* B, const uint8_t* A, RgbaColours* out,
                        const RunContext& ctx) {
  const int n = hsize * vsize;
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
  out->transparent = transparent;
  out->translucent = translucent;

  PrepareProgress(ctx, 0);

  if (cd.lpfon == 1) LowPassFilterAlpha(hsize, vsize, R, G, B, A, cd.lpfk);
  DarkClamp(n, R, G, B, cd.hasyori);

  // The distinct colours with alpha, in key order, and each pixel's number.
  out->id.reset(new uint32_t[size_t(n)]);
  const std::vector<uint32_t> table = NumberKeys(n, R, G, B, A, out->id.get());
  const int d = out->d = int(table.size());
  std::vector<uint8_t>&cr = out->cr, &cg = out->cg, &cb = out->cb, &ca = out->ca;
  cr.resize(d), cg.resize(d), cb.resize(d), ca.resize(d);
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
  double& S = out->S;
  S = weight * BlackToWhite(cd, theta);
  if (!(S > 0) || !std::isfinite(S)) S = weight;
  const double Srgb = out->Srgb = weight * 255.0 * std::sqrt(3.0);
  std::vector<Quad>&point = out->point, &rgbPoint = out->rgbPoint;
  point.resize(d), rgbPoint.resize(d);
  std::vector<AlphaClass>& cls = out->cls;
  cls.resize(d);
  std::vector<uint8_t>& opaque = out->opaque;
  opaque.resize(d);
  for (int c = 0; c < d; ++c) {
    const double al = ca[c] / 255.0;
    point[c] = {W[3 * c] * al, W[3 * c + 1] * al, W[3 * c + 2] * al, al * S};
    rgbPoint[c] = {cr[c] * al, cg[c] * al, cb[c] * al, al * Srgb};
    if (ca[c] == 0) point[c] = rgbPoint[c] = Quad{0, 0, 0, 0};
    cls[c] = ClassOf(ca[c]);
    opaque[c] = ca[c] == 255;
  }
}
