// Exact nearest-entry search over a palette of three-component colours,
// shared by the nearest mapping, both error diffusions and k-means.
//
// The distance to an entry is ((v0 - c0)^2 + (v1 - c1)^2) + (v2 - c2)^2, and
// the answer is always the one of a scan over positions 0..K-1 that starts
// from a given best (distance, position) and replaces it only on a strictly
// smaller distance: the lowest position among the smallest distances, the
// starting position when no entry beats the starting distance, NaN distances
// never winning.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

struct PaletteEntry {
  double c[3];
  int32_t pos; // position in the palette
};

struct PaletteSearch {
  std::vector<PaletteEntry> entries; // ascending on c[axis] unless linear
  int axis = 0;
  bool linear = false;         // some component is not finite: scan in position order
  std::vector<int32_t> slotOf; // slot in entries of each palette position
  // Starting slots: bucket[b] is near the first slot whose axis value
  // reaches bucketLow + b / bucketScale; the search corrects it exactly.
  std::vector<int32_t> bucket;
  double bucketLow = 0.0, bucketScale = 0.0;
};

// Prepares the search over the K entries (p0[k], p1[k], p2[k]).
void BuildPaletteSearch(PaletteSearch* search, int K, const double* p0, const double* p1,
                        const double* p2);

// Position of the entry nearest to (v0, v1, v2), starting from (best,
// bestPos). hint, when not negative, is a palette position likely to be
// near (the answer for a neighbouring colour): meeting it first narrows the
// search but never changes the answer.
inline int32_t NearestEntry(const PaletteSearch& search, double v0, double v1, double v2,
                            double best, int32_t bestPos, int32_t hint) {
  const PaletteEntry* e = search.entries.data();
  const int K = static_cast<int>(search.entries.size());
  // Entries are not met in position order, so an equal distance still wins
  // when it belongs to a lower position. NaN fails both tests.
  auto visit = [&](const PaletteEntry& p) {
    const double a = v0 - p.c[0];
    const double b = v1 - p.c[1];
    const double c = v2 - p.c[2];
    const double d = (a * a + b * b) + c * c;
    const bool wins = (d < best) | ((d == best) & (p.pos < bestPos));
    best = wins ? d : best;
    bestPos = wins ? p.pos : bestPos;
  };
  if (search.linear) {
    for (int k = 0; k < K; ++k) visit(e[k]);
    return bestPos;
  }
  if (hint >= 0) visit(e[search.slotOf[hint]]);

  const int ax = search.axis;
  const double key = ax == 0 ? v0 : (ax == 1 ? v1 : v2);
  // hi: the first slot whose axis value is not below the key.
  int hi;
  const double f = (key - search.bucketLow) * search.bucketScale;
  if (f >= 0.0 && f < static_cast<double>(search.bucket.size())) {
    hi = search.bucket[static_cast<size_t>(f)];
    while (hi < K && e[hi].c[ax] < key) ++hi;
    while (hi > 0 && !(e[hi - 1].c[ax] < key)) --hi;
  } else {
    hi = static_cast<int>(
        std::lower_bound(e, e + K, key,
                         [ax](const PaletteEntry& p, double k) { return p.c[ax] < k; }) -
        e);
  }
  // Away from the key on either side the axis term alone never shrinks and
  // never exceeds the full distance (rounding is monotone and the other
  // terms are not negative), so a side ends once it is strictly above the
  // best; an equal one may still win on a lower position.
  for (int j = hi; j < K; ++j) {
    const double t = (key - e[j].c[ax]) * (key - e[j].c[ax]);
    if (t > best) break;
    visit(e[j]);
  }
  for (int j = hi - 1; j >= 0; --j) {
    const double t = (key - e[j].c[ax]) * (key - e[j].c[ax]);
    if (t > best) break;
    visit(e[j]);
  }
  return bestPos;
}
