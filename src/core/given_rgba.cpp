/*
 * Assigns the pixels of an image with alpha to the entries of a fixed palette. The pixels are
 * first gathered into distinct colours, each a point of four coordinates, and the entries become
 * points in the same space. Nearest mapping or diffusion then runs on a copy of the palette laid
 * out by rank, and the places it returns are turned back into file entries at the end.
 */
#include "core/given_rgba.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "color/transform.h"
#include "common/labels.h"
#include "core/mediancut.h"
#include "core/rgba_colours.h"
#include "map/map4.h"

namespace {

// Whether order holds each of 0..K-1 once.
bool IsRanking(const std::vector<int32_t>& order, size_t K) {
  // With exactly K values, all in range and none repeated, every rank must occur, so no final
  // check is needed: for K = 3, {2, 0, 1} passes and {0, 0, 2} fails at the second 0.
  if (order.size() != K) return false;
  std::vector<uint8_t> seen(K, 0);
  for (int32_t r : order) {
    if (r < 0 || size_t(r) >= K || seen[size_t(r)]) return false;
    seen[size_t(r)] = 1;
  }
  return true;
}

} // namespace

void MapToGivenPaletteRGBA(const control_data& cd, const ImagePlanes& image,
                           const GivenColours& palette, const std::vector<double>& working,
                           const std::vector<int32_t>& order, int32_t* index, UsedPalette* used,
                           const RunContext& ctx) {
  const int n = image.hsize * image.vsize;
  const int K = int(palette.Size());
  RgbaColours rc;
  PrepareRgbaColours(cd, image.hsize, image.vsize, image.R, image.G, image.B, image.A, &rc, ctx);

  std::vector<uint8_t> alpha(size_t(K), 255);
  if (palette.A.size() == size_t(K)) alpha = palette.A;
  std::vector<double> W(3 * size_t(K));
  if (working.size() == W.size()) {
    W = working;
  } else {
    ForwardTransformInterleaved(K, palette.R.data(), palette.G.data(), palette.B.data(), W.data(),
                                cd.cs, cd.rgamma, cd.gamma, cd.bgamma, cd.ygamma, cd.a,
                                cd.t * kDegToRad, cd.r, cd.g, cd.b);
  }
  for (int k = 0; k < K; ++k) {
    // Zeroed before the finite test, so that the unseen colour of a transparent entry cannot end
    // the run.
    if (alpha[size_t(k)] == 0) {
      W[3 * size_t(k)] = W[3 * size_t(k) + 1] = W[3 * size_t(k) + 2] = 0.0;
    } else if (!(std::isfinite(W[3 * size_t(k)]) && std::isfinite(W[3 * size_t(k) + 1]) &&
                 std::isfinite(W[3 * size_t(k) + 2]))) {
      NonFiniteWorkingValues(cd.cs, cd.a, cd.ygamma, ctx);
    }
  }

  // The mapping compares the entries in rank order: entry rank[j] of the
  // palette it sees is the file's entry j.
  std::vector<int32_t> at(static_cast<size_t>(K)); // file entry of each place
  // Starts as the file's order, which stands when order is not a ranking. With order {2, 0, 1}, at
  // becomes {1, 2, 0}: place 0 holds entry 1, whose rank is 0.
  for (int k = 0; k < K; ++k) at[size_t(k)] = k;
  if (IsRanking(order, size_t(K)))
    for (int k = 0; k < K; ++k) at[size_t(order[size_t(k)])] = k;
  // The mapping the frame of images with alpha would run.
  const int32_t edon = cd.alpha_edon < 0 ? cd.edon : cd.alpha_edon;
  // Chooses the space of the entry points; the pixel points given to the diffusion below must come
  // from the same one, or the distances mean nothing.
  const bool rgb = edon == 1;
  Palette4 pal;
  pal.point.resize(size_t(K));
  pal.alpha.resize(size_t(K));
  for (int j = 0; j < K; ++j) {
    const size_t k = size_t(at[size_t(j)]);
    pal.alpha[size_t(j)] = alpha[k];
    pal.point[size_t(j)] =
        rgb ? EntryPoint(palette.R[k], palette.G[k], palette.B[k], alpha[k], rc.Srgb)
            : EntryPoint(W[3 * k], W[3 * k + 1], W[3 * k + 2], alpha[k], rc.S);
  }
  for (int j = 0; j < K && pal.transparent < 0; ++j)
    if (pal.alpha[size_t(j)] == 0) pal.transparent = j;
  if (pal.transparent < 0) { // the entry nearest to nothing: ties to the lowest place
    double best = 0;
    for (int j = 0; j < K; ++j) {
      const double d = Distance4(pal.point[size_t(j)], Quad{0, 0, 0, 0});
      if (j == 0 || d < best) best = d, pal.transparent = j;
    }
  }

  if (edon == 0) {
    std::vector<int32_t> entryOf(size_t(rc.d));
    Nearest4(rc.d, rc.point.data(), rc.cls.data(), pal, entryOf.data());
    for (int i = 0; i < n; ++i) index[i] = entryOf[rc.id[size_t(i)]];
  } else {
    Diffusion4(image.hsize, image.vsize, cd.dither, cd.per,
               rgb ? rc.rgbPoint.data() : rc.point.data(), rc.cls.data(), rc.id.get(), pal, index,
               ctx);
  }
  // Until here index holds places in rank order; the used palette below is in the file's order.
  for (int i = 0; i < n; ++i) index[i] = at[size_t(index[i])];

  used->R = palette.R;
  used->G = palette.G;
  used->B = palette.B;
  used->A = alpha;
  used->W1.resize(size_t(K));
  used->W2.resize(size_t(K));
  used->W3.resize(size_t(K));
  for (int k = 0; k < K; ++k)
    used->W1[size_t(k)] = W[3 * size_t(k)], used->W2[size_t(k)] = W[3 * size_t(k) + 1],
    used->W3[size_t(k)] = W[3 * size_t(k) + 2];
  used->four_channel = true;
  if (IsRanking(order, size_t(K))) used->rank = order;
}
