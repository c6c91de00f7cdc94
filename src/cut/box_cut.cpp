// One cut of a box: everything that depends on a colour alone (centring,
// rotation, rounding, the side it goes to) is done once per colour; the run
// of pixels is split stably and summed in pixel order.
#include "cut/box_cut.h"

#include <algorithm>

#include "cut/priority.h"

namespace {

template <typename T>
void Grow(std::vector<T>& v, size_t n) {
  if (v.size() < n) v.resize(n);
}

// Threshold of box b whose colours' coordinates are in s. Only the first
// cut prints the THRESH lines.
int Threshold(const CutLayout& L, const BoxSpan& b, int omh, bool first, CutScratch& s,
              const RunContext& ctx) {
  const uint32_t* count = L.count.data() + b.slot;
  int T = 0;
  switch (omh) {
    case 0:
      MakeTally(b.colours, s.rounded.data(), count, &s.tally);
      T = ohtsu(b.pixels, s.tally);
      if (first) Print(ctx.console, Channel::out, "THRESH OHTSU=%d\n", T);
      break;
    case 1:
      MakeTally(b.colours, s.rounded.data(), count, &s.tally);
      T = media(b.pixels, s.tally, ctx);
      break;
    case 3:
    case 4: {
      const BoxPoints box{
          b.colours, s.x.data(), s.y.data(),           s.z.data(),
          count,     b.pixels,   L.run.data() + b.run, static_cast<uint32_t>(b.slot)};
      T = ohtsu2(box, omh, s.o2);
      if (first) Print(ctx.console, Channel::out, "THRESH OHTSU2=%d\n", T);
      break;
    }
    default: break; // the mean (2), and the fallback for unknown methods
  }
  return T;
}

// Reorders the slots of box b by s.slot (the new place of each).
void ReorderSlots(CutLayout& L, const BoxSpan& b, CutScratch& s) {
  const int d = b.colours;
  Grow(s.w, d), Grow(s.count, d), Grow(s.colour, d);
  for (int k = 0; k < d; ++k) {
    const uint32_t to = s.slot[k];
    s.w[to] = L.w[b.slot + k];
    s.count[to] = L.count[b.slot + k];
    s.colour[to] = L.colour[b.slot + k];
  }
  std::copy(s.w.begin(), s.w.begin() + d, L.w.begin() + b.slot);
  std::copy(s.count.begin(), s.count.begin() + d, L.count.begin() + b.slot);
  std::copy(s.colour.begin(), s.colour.begin() + d, L.colour.begin() + b.slot);
}

// Splits the run a[0..c) stably: entries whose new slot (by s.slot, from
// base) is below split first, then the others; each entry is renamed to its
// new slot, and the entries of `pixel` (when given) move alike. Only the
// smaller side goes through the scratch.
void SplitRun(uint32_t* a, int32_t* pixel, int c, int upperCount, uint32_t base, uint32_t split,
              CutScratch& s) {
  const uint32_t* to = s.slot.data();
  const int lowerCount = c - upperCount;
  if (upperCount <= lowerCount) {
    Grow(s.run, upperCount);
    if (pixel) Grow(s.pixel, upperCount);
    int nl = 0, nu = 0;
    for (int j = 0; j < c; ++j) {
      const uint32_t k = to[a[j] - base];
      if (k >= split) {
        if (pixel) s.pixel[nu] = pixel[j];
        s.run[nu++] = base + k;
      } else {
        if (pixel) pixel[nl] = pixel[j];
        a[nl++] = base + k;
      }
    }
    std::copy(s.run.begin(), s.run.begin() + nu, a + nl);
    if (pixel) std::copy(s.pixel.begin(), s.pixel.begin() + nu, pixel + nl);
    return;
  }
  // More pixels move than stay: the moving side is compacted towards the end
  // in place, from the back, and the staying side goes through the scratch.
  Grow(s.run, lowerCount);
  if (pixel) Grow(s.pixel, lowerCount);
  int wu = c, wl = lowerCount;
  for (int j = c; j-- > 0;) {
    const uint32_t k = to[a[j] - base];
    if (k >= split) {
      --wu;
      if (pixel) pixel[wu] = pixel[j];
      a[wu] = base + k;
    } else {
      --wl;
      if (pixel) s.pixel[wl] = pixel[j];
      s.run[wl] = base + k;
    }
  }
  std::copy(s.run.begin(), s.run.begin() + lowerCount, a);
  if (pixel) std::copy(s.pixel.begin(), s.pixel.begin() + lowerCount, pixel);
}

// Sums of the working values of two runs, each in its order; the two are
// interleaved so that their chains of additions overlap.
void SumRuns(const CutLayout& L, const uint32_t* a, int na, const uint32_t* b, int nb, Triple* sa,
             Triple* sb) {
  const ColourW* w = L.w.data();
  SumAccumulator x, y;
  const int both = std::min(na, nb);
  for (int j = 0; j < both; ++j) {
    const ColourW &p = w[a[j]], &q = w[b[j]];
    x.Add(p.w1, p.w2, p.w3);
    y.Add(q.w1, q.w2, q.w3);
  }
  for (int j = both; j < na; ++j) x.Add(w[a[j]].w1, w[a[j]].w2, w[a[j]].w3);
  for (int j = both; j < nb; ++j) y.Add(w[b[j]].w1, w[b[j]].w2, w[b[j]].w3);
  *sa = x.Sum();
  *sb = y.Sum();
}

} // namespace

int CutBox(CutLayout& L, const BoxSpan& b, const Triple& sum, const Triple& mean, double cov[3][3],
           int omh, bool first, CutScratch& s, BoxSpan* lower, BoxSpan* upper, Triple* sumLower,
           Triple* sumUpper, const RunContext& ctx) {
  // An empty box has no axis to find; its thresholds are all 0.
  double axis[3] = {1, 0, 0}, lambda;
  if (b.pixels > 0 && PrincipalAxis(cov, axis, &lambda) > 0) return 1;
  const AxisFrame f = MakeAxisFrame(axis);

  const int d = b.colours;
  const bool wantRounded = omh == 0 || omh == 1, wantXYZ = omh == 3 || omh == 4;
  Grow(s.x, d);
  if (wantXYZ) Grow(s.y, d), Grow(s.z, d);
  if (wantRounded) Grow(s.rounded, d);
  for (int k = 0; k < d; ++k) {
    const ColourW& w = L.w[b.slot + k];
    const double a = w.w1 - mean[0], c = w.w2 - mean[1], e = w.w3 - mean[2];
    if (wantXYZ)
      RotateInFrame(f, a, c, e, &s.x[k], &s.y[k], &s.z[k]);
    else
      s.x[k] = ProjectInFrame(f, a, c, e);
    if (wantRounded) s.rounded[k] = RoundProjection(s.x[k]);
  }
  const double T = Threshold(L, b, omh, first, s, ctx);

  // New places of the slots: the staying colours first, then the moving
  // ones, each in their old order.
  Grow(s.slot, d);
  int stay = 0, moved = 0;
  for (int k = 0; k < d; ++k)
    if (!(s.x[k] >= T)) ++stay;
  for (int k = 0, nl = 0, nu = stay; k < d; ++k) {
    if (s.x[k] >= T) {
      s.slot[k] = nu++;
      moved += static_cast<int>(L.count[b.slot + k]);
    } else {
      s.slot[k] = nl++;
    }
  }

  const Triple none{0, 0, 0};
  if (moved == 0 || moved == b.pixels) {
    // The whole box goes to one side, which is the box itself.
    const BoxSpan empty{moved == 0 ? b.run + b.pixels : b.run, 0, moved == 0 ? b.slot + d : b.slot,
                        0};
    *lower = moved == 0 ? b : empty;
    *upper = moved == 0 ? empty : b;
    *sumLower = moved == 0 ? sum : none;
    *sumUpper = moved == 0 ? none : sum;
    return 0;
  }

  ReorderSlots(L, b, s);
  int32_t* pixel = L.pixel.empty() ? nullptr : L.pixel.data() + b.run;
  uint32_t* run = L.run.data() + b.run;
  SplitRun(run, pixel, b.pixels, moved, static_cast<uint32_t>(b.slot), static_cast<uint32_t>(stay),
           s);
  const int kept = b.pixels - moved;
  *lower = {b.run, kept, b.slot, stay};
  *upper = {b.run + kept, moved, b.slot + stay, d - stay};
  SumRuns(L, run, kept, run + kept, moved, sumLower, sumUpper);
  return 0;
}
