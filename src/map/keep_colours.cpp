#include "map/keep_colours.h"

#include <algorithm>
#include <cfloat>
#include <limits>
#include <vector>

#include "map/palette_search.h"

namespace {

double Distance(const ColourW& w, double p1, double p2, double p3) {
  const double d1 = p1 - w.w1, d2 = p2 - w.w2, d3 = p3 - w.w3;
  return d1 * d1 + d2 * d2 + d3 * d3;
}

// A colour's nearest entry and the nearest of the others (the lower index on
// ties), with their squared distances; with one entry there is no second
// (index -1, infinitely far).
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

// Which entries show each large colour (ShowsAs), kept up to date as entries
// move; empty without a ShowsAs.
class Shown {
 public:
  Shown(const ShowsAs& showsAs, const ColourW* colours, const std::vector<int>& large, int K,
        const double* W1pal, const double* W2pal, const double* W3pal)
      : showsAs_(showsAs), colours_(colours), large_(large), K_(K) {
    if (!showsAs_) return;
    by_.assign(large_.size() * size_t(K_), false);
    count_.assign(large_.size(), 0);
    for (int k = 0; k < K_; ++k) Move(k, {W1pal[k], W2pal[k], W3pal[k]});
  }
  bool empty() const { return !showsAs_; }
  // How many entries show large colour i.
  int operator[](size_t i) const { return count_[i]; }
  bool By(size_t i, int k) const { return by_[i * size_t(K_) + size_t(k)]; }
  bool At(size_t i, const ColourW& p) const { return showsAs_(colours_[large_[i]], p); }
  size_t size() const { return large_.size(); }
  // Entry k is now at p.
  void Move(int k, const ColourW& p) {
    for (size_t i = 0; i < large_.size(); ++i) {
      const size_t at = i * size_t(K_) + size_t(k);
      const bool now = At(i, p);
      count_[i] += int(now) - int(by_[at]);
      by_[at] = now;
    }
  }

 private:
  const ShowsAs& showsAs_;
  const ColourW* colours_;
  const std::vector<int>& large_;
  int K_;
  std::vector<bool> by_; // large colour i shown by entry k: [i * K + k]
  std::vector<int> count_;
};

// The entry not yet taken, cheapest by `extra` (the lower index on ties),
// whose move onto w (large colour ci) leaves every other large colour it shows
// shown by another entry or by w; -1 when there is none.
int CheapestSparing(size_t ci, const ColourW& w, const Shown& shown,
                    const std::vector<double>& extra, const std::vector<bool>& taken) {
  int best = -1;
  for (int k = 0; k < int(extra.size()); ++k) {
    if (taken[k] || (best >= 0 && extra[k] >= extra[best])) continue;
    bool spares = true;
    for (size_t i = 0; i < shown.size() && spares; ++i)
      if (i != ci && shown.By(i, k) && shown[i] == 1) spares = shown.At(i, w);
    if (spares) best = k;
  }
  return best;
}

} // namespace

int KeepLargeColours(int hsize, int vsize, const ColourW* colours, int ncolours, const uint32_t* id,
                     int K, double* W1pal, double* W2pal, double* W3pal, double percent,
                     const ShowsAs& showsAs) {
  const int n = hsize * vsize;
  if (n <= 0 || K <= 0 || !(percent > 0)) return 0;
  std::vector<int> count(size_t(ncolours), 0);
  for (int p = 0; p < n; ++p) ++count[id[p]];
  std::vector<int> large;
  for (int c = 0; c < ncolours; ++c)
    if (100.0 * count[c] >= percent * n) large.push_back(c);
  if (large.empty()) return 0;
  std::stable_sort(large.begin(), large.end(), [&](int x, int y) { return count[x] > count[y]; });

  // Every colour's nearest entry and the distance to the nearest other one,
  // kept up to date, make the cost of moving any entry one pass over the
  // colours: a colour whose entry moves away falls back to its second.
  std::vector<Nearest2> near(static_cast<size_t>(ncolours));
  for (int c = 0; c < ncolours; ++c)
    if (count[c] > 0) near[c] = NearestTwo(colours[c], K, W1pal, W2pal, W3pal);
  std::vector<bool> taken(size_t(K), false);
  std::vector<double> extra(static_cast<size_t>(K));
  Shown shown(showsAs, colours, large, K, W1pal, W2pal, W3pal);
  // A flat area: at least half its pixels have its colour on their right.
  // A colour scattered as noise over a photograph is no area to tint.
  std::vector<int> sameRight;
  if (!shown.empty()) {
    sameRight.assign(size_t(ncolours), 0);
    for (int y = 0; y < vsize; ++y)
      for (int x = 0, p = y * hsize; x + 1 < hsize; ++x, ++p)
        if (id[p] == id[p + 1]) ++sameRight[id[p]];
  }
  int moved = 0;
  for (size_t ci = 0; ci < large.size(); ++ci) {
    if (moved == K) break;
    const int c = large[ci];
    const ColourW& w = colours[c];
    // The rise of the error of every pixel were entry k on w: the same gain
    // for every k from the colours that come nearer to w, and for the
    // colours of k the rise from falling back to their second (or w).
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
    // The free entry whose move costs least, the lower index on ties: the
    // nearest may serve a gradient while another is nearly idle.
    int best = -1;
    for (int k = 0; k < K; ++k)
      if (!taken[k] && (best < 0 || extra[k] < extra[best])) best = k;
    if (common + extra[best] > kFlatWeight * count[c] * near[c].distance) {
      // Too dear by the error alone; but a flat area that no entry shows is
      // kept all the same, on an entry no other large colour needs.
      const bool flatAndMissed = !shown.empty() && shown[ci] == 0 && 2 * sameRight[c] >= count[c];
      best = flatAndMissed ? CheapestSparing(ci, w, shown, extra, taken) : -1;
      if (best < 0) continue;
    }

    W1pal[best] = w.w1;
    W2pal[best] = w.w2;
    W3pal[best] = w.w3;
    taken[best] = true;
    ++moved;
    for (int q = 0; q < ncolours; ++q) {
      if (count[q] == 0) continue;
      Nearest2& e = near[q];
      const double d = Distance(colours[q], w.w1, w.w2, w.w3);
      if (e.entry == best || e.secondEntry == best)
        e = NearestTwo(colours[q], K, W1pal, W2pal, W3pal);
      else if (d < e.distance || (d == e.distance && best < e.entry))
        e = {best, e.entry, d, e.distance};
      else if (d < e.second || (d == e.second && best < e.secondEntry))
        e = {e.entry, best, e.distance, d};
    }
    if (!shown.empty()) shown.Move(best, w);
  }
  if (moved == 0) return 0;

  // The entries left free follow the colours the moved ones gave up: Lloyd
  // iterations over the distinct colours, weighted by their pixels, with the
  // taken entries held where they are.
  // The searches give the plain scan's answer (the lower index on ties),
  // without visiting every entry.
  PaletteSearch search;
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
