// One cut of a box: everything that depends on a colour alone (centring,
// rotation, rounding, the side it goes to) is done once per colour; the run
// of pixels is split stably and summed in pixel order.
#include "cut/box_cut.h"

#include <algorithm>

#include "common/parallel.h"
#include "cut/priority.h"

namespace {

// Threshold of box b whose colours' coordinates are in the layout's scratch.
// Only the first cut prints the THRESH lines.
int Threshold(CutLayout& L, const BoxSpan& b, int omh, bool first, CutScratch& s,
              const RunContext& ctx) {
  const uint32_t* count = L.pixelsAt.data() + b.list;
  int T = 0;
  switch (omh) {
    case 0:
      MakeTally(b.colours, L.rounded.data() + b.list, count, &s.tally);
      T = ohtsu(b.pixels, s.tally);
      if (first) Print(ctx.console, Channel::out, "THRESH OHTSU=%d\n", T);
      break;
    case 1:
      MakeTally(b.colours, L.rounded.data() + b.list, count, &s.tally);
      T = media(b.pixels, s.tally, ctx);
      break;
    case 3:
    case 4: {
      const BoxPoints box{b.colours,
                          L.x.data() + b.list,
                          omh == 4 ? L.y.data() + b.list : nullptr,
                          omh == 4 ? L.z.data() + b.list : nullptr,
                          L.colours.data() + b.list,
                          count,
                          b.pixels,
                          RunOf(L, b),
                          L.mark.data(),
                          L.pts.data() + 2 * static_cast<size_t>(b.list),
                          omh == 4 ? L.points.data() + b.list : nullptr,
                          RunOf(L, b, true),
                          L.spread};
      T = ohtsu2(box, omh, s.o2);
      if (first) Print(ctx.console, Channel::out, "THRESH OHTSU2=%d\n", T);
      break;
    }
    default: break; // the mean (2), and the fallback for unknown methods
  }
  return T;
}

// Splits the list a[0..n) stably by keep(entry): the entries kept first,
// then the others; only the smaller side goes through scratch (n + 1 entries
// of which a side of at most n / 2 and one more are written). Every entry is
// written to both sides and only the index of its own side advances: no
// branch to mispredict. Returns the number kept.
template <typename T, typename Moves>
int SplitStably(T* a, int n, int moving, T* scratch, Moves moves) {
  const int staying = n - moving;
  if (moving <= staying) {
    int nl = 0, nu = 0;
    for (int j = 0; j < n; ++j) {
      const T v = a[j];
      const int up = moves(v);
      scratch[nu] = a[nl] = v;
      nu += up;
      nl += 1 - up;
    }
    std::copy(scratch, scratch + nu, a + nl);
    return nl;
  }
  // More entries move than stay: the moving side is compacted towards the end
  // in place, from the back, and the staying side goes through scratch.
  T* low = scratch + 1; // low[-1] takes the writes past the front
  int wu = n - 1, wl = staying - 1;
  for (int j = n; j-- > 0;) {
    const T v = a[j];
    const int up = moves(v);
    low[wl] = a[wu] = v;
    wu -= up;
    wl -= 1 - up;
  }
  std::copy(low, low + staying, a);
  return staying;
}

// How many colours ahead the colour loops ask for a colour's table entries.
constexpr int kPrefetchAhead = 16;

// Pieces of a large run split on several threads.
constexpr int kSplitPieces = 16;

// The run of a large box split on several threads, out of place: every
// piece counts its movers, then writes its stayers and movers at their final
// places in `to`. The same stable split.
template <typename T>
void SplitInPieces(const CutLayout& L, const T* from, T* to, const uint32_t* run, int c,
                   int moved) {
  const uint8_t* side = L.side.data();
  int movers[kSplitPieces + 1] = {};
  auto piece = [c](int p) {
    return IndexRange{int64_t(c) * p / kSplitPieces, int64_t(c) * (p + 1) / kSplitPieces};
  };
  auto count = [&](int p) {
    int k = 0;
    for (int64_t j = piece(p).begin; j < piece(p).end; ++j) k += side[run[j]];
    movers[p + 1] = k;
  };
  Spread(L.spread, kSplitPieces, count);
  for (int p = 0; p < kSplitPieces; ++p) movers[p + 1] += movers[p];
  const int staying = c - moved;
  auto write = [&](int p) {
    int up = staying + movers[p];
    int low = static_cast<int>(piece(p).begin) - movers[p];
    for (int64_t j = piece(p).begin; j < piece(p).end; ++j) {
      const int isUp = side[run[j]];
      to[isUp ? up : low] = from[j];
      up += isUp;
      low += 1 - isUp;
    }
  };
  Spread(L.spread, kSplitPieces, write);
}

// The run of box b split by the sides of its colours, the pixels' weights
// moving alike when the layout keeps them: in place, or for a large box on
// several threads into the other buffer (then returns true).
bool SplitRun(CutLayout& L, const BoxSpan& b, int moved) {
  uint32_t* run = RunOf(L, b);
  const uint8_t* side = L.side.data();
  // The weights first: they read the sides from the run as it was.
  if (WorthSharing(L.spread, b.pixels)) {
    if (L.weight) SplitInPieces(L, WeightOf(L, b), WeightOf(L, b, true), run, b.pixels, moved);
    SplitInPieces(L, run, RunOf(L, b, true), run, b.pixels, moved);
    return true;
  }
  if (L.weight) {
    double* weight = WeightOf(L, b);
    double* scratch = WeightOf(L, b, true);
    const int staying = b.pixels - moved;
    int nl = 0, nu = 0;
    for (int j = 0; j < b.pixels; ++j) {
      const int up = side[run[j]];
      scratch[nu] = weight[j];
      weight[nl] = weight[j];
      nu += up;
      nl += 1 - up;
    }
    std::copy(scratch, scratch + nu, weight + staying);
  }
  SplitStably(run, b.pixels, moved, RunOf(L, b, true), [side](uint32_t c) { return side[c]; });
  return false;
}

// Sums of the working values of two runs, each in its order; the two are
// interleaved so that their chains of additions overlap, or, for a large
// box, summed on two threads.
void SumRuns(const CutLayout& L, const uint32_t* a, int na, const uint32_t* b, int nb, Triple* sa,
             Triple* sb) {
  const ColourW* w = L.w;
  auto sum = [w](const uint32_t* r, int n) {
    SumAccumulator x;
    for (int j = 0; j < n; ++j) x.AddAt(&w[r[j]].w1);
    return x.Sum();
  };
  if (WorthSharing(L.spread, na + nb)) {
    auto piece = [&](int i) { *(i == 0 ? sa : sb) = i == 0 ? sum(a, na) : sum(b, nb); };
    Spread(L.spread, 2, piece);
    return;
  }
  SumAccumulator x, y;
  const int both = std::min(na, nb);
  for (int j = 0; j < both; ++j) {
    x.AddAt(&w[a[j]].w1);
    y.AddAt(&w[b[j]].w1);
  }
  for (int j = both; j < na; ++j) x.AddAt(&w[a[j]].w1);
  for (int j = both; j < nb; ++j) y.AddAt(&w[b[j]].w1);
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
  const uint32_t* colours = L.colours.data() + b.list;
  const bool wantRounded = omh == 0 || omh == 1, wantXYZ = omh == 4;
  // Scratch that this threshold does not read is empty.
  double* x = L.x.data() + b.list;
  double* y = wantXYZ ? L.y.data() + b.list : nullptr;
  double* z = wantXYZ ? L.z.data() + b.list : nullptr;
  int* rounded = wantRounded ? L.rounded.data() + b.list : nullptr;
  uint32_t* pixelsAt = L.pixelsAt.data() + b.list;
  // The colour's entries in the tables, asked for ahead: the list is in no
  // order of the tables.
  auto prefetch = [&](int k) {
    if (k + kPrefetchAhead < d) {
      __builtin_prefetch(&L.w[colours[k + kPrefetchAhead]]);
      __builtin_prefetch(&L.count[colours[k + kPrefetchAhead]]);
    }
  };
  if (wantXYZ && f.kind == AxisFrame::kGeneral) {
    // The default's case, with nothing left to choose per colour.
    double R[3][3];
    std::copy(&f.R[0][0], &f.R[0][0] + 9, &R[0][0]);
    for (int k = 0; k < d; ++k) {
      prefetch(k);
      const ColourW& w = L.w[colours[k]];
      RotateByMatrix(R, w.w1 - mean[0], w.w2 - mean[1], w.w3 - mean[2], &x[k], &y[k], &z[k]);
      pixelsAt[k] = L.count[colours[k]];
    }
  } else {
    for (int k = 0; k < d; ++k) {
      prefetch(k);
      const ColourW& w = L.w[colours[k]];
      const double a = w.w1 - mean[0], c = w.w2 - mean[1], e = w.w3 - mean[2];
      if (wantXYZ)
        RotateInFrame(f, a, c, e, &x[k], &y[k], &z[k]);
      else
        x[k] = ProjectInFrame(f, a, c, e);
      if (wantRounded) rounded[k] = RoundProjection(x[k]);
      pixelsAt[k] = L.count[colours[k]];
    }
  }
  const double T = Threshold(L, b, omh, first, s, ctx);

  int stay = 0, moved = 0;
  for (int k = 0; k < d; ++k) {
    const uint8_t up = x[k] >= T;
    L.side[colours[k]] = up;
    stay += 1 - up;
    moved += static_cast<int>(pixelsAt[k] & (0u - up)); // no branch on the side
  }

  const Triple none{0, 0, 0};
  if (moved == 0 || moved == b.pixels) {
    // The whole box goes to one side, which is the box itself.
    const BoxSpan empty{moved == 0 ? b.run + b.pixels : b.run, 0, moved == 0 ? b.list + d : b.list,
                        0};
    *lower = moved == 0 ? b : empty;
    *upper = moved == 0 ? empty : b;
    *sumLower = moved == 0 ? sum : none;
    *sumUpper = moved == 0 ? none : sum;
    return 0;
  }

  const uint8_t* side = L.side.data();
  SplitStably(L.colours.data() + b.list, d, d - stay, L.spare.data() + b.list,
              [side](uint32_t c) { return side[c]; });
  const int32_t buffer = SplitRun(L, b, moved) ? 1 - b.buffer : b.buffer;
  const int kept = b.pixels - moved;
  *lower = {b.run, kept, b.list, stay, buffer};
  *upper = {b.run + kept, moved, b.list + stay, d - stay, buffer};
  const uint32_t* run = RunOf(L, *lower);
  SumRuns(L, run, kept, run + kept, moved, sumLower, sumUpper);
  return 0;
}
