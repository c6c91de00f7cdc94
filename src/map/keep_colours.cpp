#include "map/keep_colours.h"

#include <algorithm>
#include <cfloat>
#include <vector>

#include "map/palette_search.h"

namespace {

// Enough for the free entries to settle on graphics; photographs rarely
// have a colour large enough to be kept.
constexpr int kKeepIterations = 20;

// How much more the error of a large flat colour's pixels counts than that of
// the pixels it takes an entry from: a tint over a flat area shows more than
// the same error spread over a gradient.
constexpr double kFlatWeight = 10;

double Distance(const ColourW& w, double p1, double p2, double p3) {
  const double d1 = p1 - w.w1, d2 = p2 - w.w2, d3 = p3 - w.w3;
  return d1 * d1 + d2 * d2 + d3 * d3;
}

// The nearest entry of colour w, the lower index on ties.
int Nearest(const ColourW& w, int K, const double* W1pal, const double* W2pal,
            const double* W3pal) {
  int best = 0;
  double bestDistance = 0;
  for (int k = 0; k < K; ++k) {
    const double d = Distance(w, W1pal[k], W2pal[k], W3pal[k]);
    if (k == 0 || d < bestDistance) {
      best = k;
      bestDistance = d;
    }
  }
  return best;
}

} // namespace

int KeepLargeColours(int n, const ColourW* colours, int ncolours, const uint32_t* id, int K,
                     double* W1pal, double* W2pal, double* W3pal, double percent) {
  if (n <= 0 || !(percent > 0)) return 0;
  std::vector<int> count(size_t(ncolours), 0);
  for (int p = 0; p < n; ++p) ++count[id[p]];
  std::vector<int> large;
  for (int c = 0; c < ncolours; ++c)
    if (100.0 * count[c] >= percent * n) large.push_back(c);
  if (large.empty()) return 0;
  std::stable_sort(large.begin(), large.end(), [&](int x, int y) { return count[x] > count[y]; });

  // A colour takes the nearest entry not yet taken when that costs the rest
  // of the image little: an entry that also serves a gradient stays. Every
  // colour's nearest entry is kept up to date, so that a trial move only
  // searches again the colours that lose their entry.
  std::vector<int> own(size_t(ncolours), 0), trialOwn(size_t(ncolours), 0);
  std::vector<double> ownDistance(size_t(ncolours), 0.0), trialDistance(size_t(ncolours), 0.0);
  // The searches give the plain scan's answer (the lower index on ties),
  // without visiting every entry.
  PaletteSearch search;
  BuildPaletteSearch(&search, K, W1pal, W2pal, W3pal, ncolours);
  for (int c = 0; c < ncolours; ++c) {
    if (count[c] == 0) continue;
    own[c] = NearestEntry(search, colours[c].w1, colours[c].w2, colours[c].w3, DBL_MAX, 0,
                          c > 0 ? own[c - 1] : -1);
    ownDistance[c] = Distance(colours[c], W1pal[own[c]], W2pal[own[c]], W3pal[own[c]]);
  }
  std::vector<bool> taken(size_t(K), false);
  int moved = 0;
  for (const int c : large) {
    if (moved == K) break;
    const ColourW& w = colours[c];
    int best = -1;
    double bestDistance = 0;
    for (int k = 0; k < K; ++k) {
      if (taken[k]) continue;
      const double d = Distance(w, W1pal[k], W2pal[k], W3pal[k]);
      if (best < 0 || d < bestDistance) {
        best = k;
        bestDistance = d;
      }
    }
    // The rise of the error of every pixel were entry best on w.
    const double was[3] = {W1pal[best], W2pal[best], W3pal[best]};
    W1pal[best] = w.w1;
    W2pal[best] = w.w2;
    W3pal[best] = w.w3;
    double rise = 0;
    for (int q = 0; q < ncolours; ++q) {
      if (count[q] == 0) continue;
      if (own[q] == best) {
        trialOwn[q] = Nearest(colours[q], K, W1pal, W2pal, W3pal);
        trialDistance[q] =
            Distance(colours[q], W1pal[trialOwn[q]], W2pal[trialOwn[q]], W3pal[trialOwn[q]]);
      } else {
        const double d = Distance(colours[q], w.w1, w.w2, w.w3);
        const bool closer = d < ownDistance[q] || (d == ownDistance[q] && best < own[q]);
        trialOwn[q] = closer ? best : own[q];
        trialDistance[q] = closer ? d : ownDistance[q];
      }
      rise += count[q] * (trialDistance[q] - ownDistance[q]);
    }
    if (rise > kFlatWeight * count[c] * ownDistance[c]) {
      W1pal[best] = was[0];
      W2pal[best] = was[1];
      W3pal[best] = was[2];
      continue;
    }
    own.swap(trialOwn);
    ownDistance.swap(trialDistance);
    taken[best] = true;
    ++moved;
  }
  if (moved == 0) return 0;

  // The entries left free follow the colours the moved ones gave up: Lloyd
  // iterations over the distinct colours, weighted by their pixels, with the
  // taken entries held where they are.
  std::vector<int> nearest(size_t(ncolours), -1);
  std::vector<double> s1(static_cast<size_t>(K)), s2(s1), s3(s1), weight(s1);
  for (int iteration = 0; iteration < kKeepIterations; ++iteration) {
    bool changed = false;
    std::fill(s1.begin(), s1.end(), 0.0);
    std::fill(s2.begin(), s2.end(), 0.0);
    std::fill(s3.begin(), s3.end(), 0.0);
    std::fill(weight.begin(), weight.end(), 0.0);
    BuildPaletteSearch(&search, K, W1pal, W2pal, W3pal, ncolours);
    for (int c = 0; c < ncolours; ++c) {
      if (count[c] == 0) continue;
      const ColourW& w = colours[c];
      const int best = NearestEntry(search, w.w1, w.w2, w.w3, DBL_MAX, 0, nearest[c]);
      changed |= nearest[c] != best;
      nearest[c] = best;
      s1[best] += count[c] * w.w1;
      s2[best] += count[c] * w.w2;
      s3[best] += count[c] * w.w3;
      weight[best] += count[c];
    }
    if (!changed) break;
    for (int k = 0; k < K; ++k) {
      if (taken[k] || weight[k] == 0) continue;
      W1pal[k] = s1[k] / weight[k];
      W2pal[k] = s2[k] / weight[k];
      W3pal[k] = s3[k] / weight[k];
    }
  }
  return moved;
}
