// KeepLargeColours finds nearest entries with the palette search: it must
// give what a scan over every entry gives, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "map/keep_colours.h"
#include "reference.h"

namespace {

// The library's rule written plainly: every nearest entry found by a scan of
// the whole palette, every colour's two nearest searched again after a move.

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

struct Nearest2 {
  int entry = -1, secondEntry = -1;
  double distance = 0, second = std::numeric_limits<double>::infinity();
};

Nearest2 NearestTwo(const ColourW& w, int K, const double* W1pal, const double* W2pal,
                    const double* W3pal) {
  Nearest2 e;
  for (int k = 0; k < K; ++k) {
    const double d = Distance(w, W1pal[k], W2pal[k], W3pal[k]);
    if (e.entry < 0 || d < e.distance) {
      e.secondEntry = e.entry;
      e.second = e.entry < 0 ? e.second : e.distance;
      e.entry = k;
      e.distance = d;
    } else if (d < e.second) {
      e.secondEntry = k;
      e.second = d;
    }
  }
  return e;
}

// The rule without the colours no entry shows (no ShowsAs).
int RefKeepLargeColours(int n, const ColourW* colours, int ncolours, const uint32_t* id, int K,
                        double* W1pal, double* W2pal, double* W3pal, double percent) {
  if (n <= 0 || K <= 0 || !(percent > 0)) return 0;
  std::vector<int> count(size_t(ncolours), 0);
  for (int p = 0; p < n; ++p) ++count[id[p]];
  std::vector<int> large;
  for (int c = 0; c < ncolours; ++c)
    if (100.0 * count[c] >= percent * n) large.push_back(c);
  std::stable_sort(large.begin(), large.end(), [&](int x, int y) { return count[x] > count[y]; });

  // The free entry whose move raises the error least takes a large colour,
  // unless that rise is more than kFlatWeight times the colour's own error.
  std::vector<Nearest2> near(static_cast<size_t>(ncolours));
  for (int c = 0; c < ncolours; ++c)
    if (count[c] > 0) near[c] = NearestTwo(colours[c], K, W1pal, W2pal, W3pal);
  std::vector<bool> taken(size_t(K), false);
  std::vector<double> extra(static_cast<size_t>(K));
  int moved = 0;
  for (const int c : large) {
    if (moved == K) break;
    const ColourW& w = colours[c];
    double common = 0;
    std::fill(extra.begin(), extra.end(), 0.0);
    for (int q = 0; q < ncolours; ++q) {
      if (count[q] == 0) continue;
      const Nearest2& e = near[q];
      const double toW = Distance(colours[q], w.w1, w.w2, w.w3);
      const double stay = std::min(e.distance, toW);
      common += count[q] * (stay - e.distance);
      extra[e.entry] += count[q] * (std::min(e.second, toW) - stay);
    }
    int best = -1;
    for (int k = 0; k < K; ++k)
      if (!taken[k] && (best < 0 || extra[k] < extra[best])) best = k;
    if (common + extra[best] > kFlatWeight * count[c] * near[c].distance) continue;
    W1pal[best] = w.w1;
    W2pal[best] = w.w2;
    W3pal[best] = w.w3;
    taken[best] = true;
    ++moved;
    for (int q = 0; q < ncolours; ++q)
      if (count[q] > 0) near[q] = NearestTwo(colours[q], K, W1pal, W2pal, W3pal);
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
    for (int c = 0; c < ncolours; ++c) {
      if (count[c] == 0) continue;
      const ColourW& w = colours[c];
      const int best = Nearest(w, K, W1pal, W2pal, W3pal);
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

// Colours drawn as the mapping tests draw them (wide spreads, or a few
// halves with equal distances everywhere), each given a pixel count of
// which some are large, and palettes of 1 to 40 entries.
TEST(KeepColoursSearch, EqualsTheScanOfEveryEntry) {
  std::mt19937 rng(25);
  for (const Fill fill : {Fill::kUniform, Fill::kTies})
    for (const int K : {1, 2, 7, 40})
      for (int round = 0; round < 6; ++round) {
        const int ncolours = 300;
        const Planes c = MakePlanes(rng, ncolours, fill, round % 3);
        const Planes pal = MakePlanes(rng, K, fill, round % 3);
        std::vector<ColourW> colours(ncolours);
        std::vector<uint32_t> id;
        std::uniform_int_distribution<int> pixels(0, 4), large(0, 30);
        for (int i = 0; i < ncolours; ++i) {
          colours[i] = {c.p[0][i], c.p[1][i], c.p[2][i]};
          const int count = large(rng) == 0 ? 40 + pixels(rng) * 30 : pixels(rng);
          id.insert(id.end(), size_t(count), uint32_t(i));
        }
        std::shuffle(id.begin(), id.end(), rng);
        Planes fastPal = pal, plainPal = pal;
        std::vector<double>* fast = fastPal.p;
        std::vector<double>* plain = plainPal.p;
        const int n = int(id.size());
        const int moved = KeepLargeColours(n, 1, colours.data(), ncolours, id.data(), K,
                                           fast[0].data(), fast[1].data(), fast[2].data(), 1.0);
        const int plainMoved =
            RefKeepLargeColours(n, colours.data(), ncolours, id.data(), K, plain[0].data(),
                                plain[1].data(), plain[2].data(), 1.0);
        ASSERT_EQ(moved, plainMoved) << "K " << K << " round " << round;
        for (int a = 0; a < 3; ++a) ASSERT_EQ(fast[a], plain[a]) << "K " << K << " round " << round;
      }
}

} // namespace
