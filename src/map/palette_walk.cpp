// The walk of the palette search, and its sorted entries.
#include "map/palette_walk.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

bool BuildPaletteWalk(PaletteWalk* search, int K, const double* p0, const double* p1,
                      const double* p2, double* lo, double* hi, double* widestOut) {
  const int n = K > 0 ? K : 0;
  search->entries.resize(n);
  search->slotOf.resize(n);
  search->bucket.clear();
  search->linear = false;
  search->axis = 0;
  const double* planes[3] = {p0, p1, p2};
  for (int c = 0; c < 3; ++c) lo[c] = hi[c] = 0.0;
  for (int k = 0; k < n; ++k) {
    PaletteEntry& e = search->entries[k];
    for (int c = 0; c < 3; ++c) {
      e.c[c] = planes[c][k];
      if (!std::isfinite(e.c[c])) search->linear = true;
      if (k == 0 || e.c[c] < lo[c]) lo[c] = e.c[c];
      if (k == 0 || e.c[c] > hi[c]) hi[c] = e.c[c];
    }
    e.pos = k;
  }
  // NaN would break the sorted order, and a palette with an infinite
  // component is rare enough to be scanned in full.
  if (search->linear) return false;

  // Sort on the axis of widest spread: it ends the walk soonest.
  double widest = -1.0;
  for (int c = 0; c < 3; ++c) {
    const double spread = hi[c] - lo[c];
    if (spread > widest) {
      widest = spread;
      search->axis = c;
    }
  }
  // An entry equal to one at a lower position is never the answer (equal
  // distances go to the lower position), so only the first of each colour
  // is searched; palettes of images with few colours are mostly such twins.
  std::vector<int32_t> first(n);
  {
    std::vector<int32_t> order(n);
    for (int k = 0; k < n; ++k) order[k] = k;
    auto bits = [&](int32_t k) {
      const double* c = search->entries[k].c;
      return std::array<uint64_t, 3>{std::bit_cast<uint64_t>(c[0]), std::bit_cast<uint64_t>(c[1]),
                                     std::bit_cast<uint64_t>(c[2])};
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return bits(a) < bits(b); });
    for (int i = 0; i < n; ++i)
      first[order[i]] =
          i > 0 && bits(order[i]) == bits(order[i - 1]) ? first[order[i - 1]] : order[i];
  }
  std::erase_if(search->entries, [&](const PaletteEntry& e) { return first[e.pos] != e.pos; });

  const int ax = search->axis;
  std::stable_sort(
      search->entries.begin(), search->entries.end(),
      [ax](const PaletteEntry& a, const PaletteEntry& b) { return a.c[ax] < b.c[ax]; });
  const int distinct = static_cast<int>(search->entries.size());
  for (int s = 0; s < distinct; ++s) search->slotOf[search->entries[s].pos] = s;
  for (int k = 0; k < n; ++k) search->slotOf[k] = search->slotOf[first[k]];

  const int buckets = 4 * distinct;
  const double scale = widest > 0.0 ? buckets / widest : 0.0;
  if (!(scale > 0.0) || !std::isfinite(scale)) return false; // lower_bound serves
  search->bucketLow = lo[ax];
  search->bucketScale = scale;
  search->bucket.resize(buckets);
  int slot = 0;
  for (int b = 0; b < buckets; ++b) {
    const double start = lo[ax] + b / scale;
    while (slot < distinct && search->entries[slot].c[ax] < start) ++slot;
    search->bucket[b] = slot;
  }
  *widestOut = widest;
  return true;
}

int32_t NearestByWalk(const PaletteWalk& search, double v0, double v1, double v2, double best,
                      int32_t bestPos, int32_t hint) {
  const PaletteEntry* e = search.entries.data();
  const int K = static_cast<int>(search.entries.size());
  // Entries are not met in position order, so an equal distance still wins
  // when it belongs to a lower position. NaN fails both tests.
  auto offer = [&](double d, int32_t pos) {
    const bool wins = (d < best) | ((d == best) & (pos < bestPos));
    best = wins ? d : best;
    bestPos = wins ? pos : bestPos;
  };
  auto visit = [&](const PaletteEntry& p) {
    const double a = v0 - p.c[0];
    const double b = v1 - p.c[1];
    const double c = v2 - p.c[2];
    offer((a * a + b * b) + c * c, p.pos);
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
