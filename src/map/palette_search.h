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
  int32_t pos;  // position in the palette
};

struct PaletteSearch {
  std::vector<PaletteEntry> entries;  // ascending on c[axis] unless linear
  int axis = 0;
  bool linear = false;  // some component is not finite: scan in position order
};

// Prepares the search over the K entries (p0[k], p1[k], p2[k]).
void BuildPaletteSearch(PaletteSearch* search, int K, const double* p0,
                        const double* p1, const double* p2);

// Position of the entry nearest to (v0, v1, v2), starting from (best, bestPos).
inline int32_t NearestEntry(const PaletteSearch& search, double v0, double v1,
                            double v2, double best, int32_t bestPos) {
  const PaletteEntry* e = search.entries.data();
  const int K = static_cast<int>(search.entries.size());
  // Entries are not met in position order, so an equal distance still wins
  // when it belongs to a lower position. Every term is non-negative and
  // rounding is monotone, so a partial sum that cannot win means the full
  // sum cannot either (NaN fails every test and never wins).
  auto visit = [&](const PaletteEntry& p) {
    const double a = v0 - p.c[0];
    const double b = v1 - p.c[1];
    const double partial = a * a + b * b;
    if (!(partial < best || (partial == best && p.pos < bestPos))) return;
    const double c = v2 - p.c[2];
    const double d = partial + c * c;
    if (d < best || (d == best && p.pos < bestPos)) {
      best = d;
      bestPos = p.pos;
    }
  };
  if (search.linear) {
    for (int k = 0; k < K; ++k) visit(e[k]);
    return bestPos;
  }
  const int ax = search.axis;
  const double key = ax == 0 ? v0 : (ax == 1 ? v1 : v2);
  // Walk outwards from the key along the sorted axis. On each side the axis
  // term alone grows monotonically and never exceeds the full distance, so
  // a side ends once that term is strictly above the best.
  int hi = static_cast<int>(
      std::lower_bound(e, e + K, key,
                       [ax](const PaletteEntry& p, double k) { return p.c[ax] < k; }) -
      e);
  int lo = hi - 1;
  double tLo = 0.0, tHi = 0.0;
  if (lo >= 0) tLo = (key - e[lo].c[ax]) * (key - e[lo].c[ax]);
  if (hi < K) tHi = (key - e[hi].c[ax]) * (key - e[hi].c[ax]);
  while (lo >= 0 || hi < K) {
    const bool takeLo = hi >= K || (lo >= 0 && tLo <= tHi);
    if (takeLo) {
      if (tLo > best) {
        lo = -1;
        continue;
      }
      visit(e[lo]);
      if (--lo >= 0) tLo = (key - e[lo].c[ax]) * (key - e[lo].c[ax]);
    } else {
      if (tHi > best) {
        hi = K;
        continue;
      }
      visit(e[hi]);
      if (++hi < K) tHi = (key - e[hi].c[ax]) * (key - e[hi].c[ax]);
    }
  }
  return bestPos;
}
