/*
 * Divides a table of weighted four-coordinate colours into boxes by repeated cuts across a box's
 * principal axis. SplitLoop4 forms the starting boxes and scores them with Priority, then hands
 * the box of greatest value to Cut and scores both halves, until the requested number exists. Cut
 * projects the centred colours on the axis, gets an integer from Threshold4 and divides the
 * colours there. A box's count must stay the sum of its colours' counts, because means and
 * covariances divide by it. Each cut reorders the list, so results are filed by label, not by
 * position.
 */
#include "cut/split4.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <numeric>

#include "common/numeric.h"
#include "cut/thresholds.h"

namespace {

struct Box {
  std::vector<int32_t> colours; // in the order of the colour table
  int32_t label = 0;
  int64_t count = 0;
  double priority = 0;
};

Quad BoxSum(const Colours4& cs, const Box& b) {
  Quad s{0, 0, 0, 0};
  for (int32_t c : b.colours) {
    const double w = double(cs.count[c]);
    for (int k = 0; k < 4; ++k) s[k] += w * cs.point[c][k];
  }
  return s;
}

// The count must not be zero; the callers test for an empty box first.
Quad MeanOf(const Quad& sum, int64_t count) {
  const double m = double(count);
  return {sum[0] / m, sum[1] / m, sum[2] / m, sum[3] / m};
}

void Covariance(const Colours4& cs, const Box& b, const Quad& mean, double out[4][4]) {
  double s[4][4] = {};
  for (int32_t c : b.colours) {
    const double w = double(cs.count[c]);
    Quad d;
    for (int k = 0; k < 4; ++k) d[k] = cs.point[c][k] - mean[k];
    // Only the upper triangle is summed; the division below mirrors it, so the matrix given to the
    // eigen solver is exactly symmetric.
    for (int j = 0; j < 4; ++j)
      for (int k = j; k < 4; ++k) s[j][k] += w * (d[j] * d[k]);
  }
  const double m = double(b.count);
  for (int j = 0; j < 4; ++j)
    for (int k = j; k < 4; ++k) out[j][k] = out[k][j] = s[j][k] / m;
}

double Norm(const Quad& u) {
  return std::sqrt(((u[0] * u[0] + u[1] * u[1]) + u[2] * u[2]) + u[3] * u[3]);
}

// The box's priority under rule bun; 1 when the eigen solver failed.
int Priority(const Colours4& cs, Box* b, const Cut4Settings& st) {
  b->priority = 0;
  // An empty box keeps priority 0, which also avoids dividing by its count.
  if (b->count == 0 || st.bun < 0 || st.bun > 5) return 0;
  const Quad mean = MeanOf(BoxSum(cs, *b), b->count);
  if (st.bun == 0 || st.bun == 1) {
    double p = 0;
    for (int32_t c : b->colours) {
      if (cs.count[c] == 0) continue;
      const double d2 = Distance4(cs.point[c], mean);
      // Rule 0 keeps the largest distance without weights, since the split loop multiplies it by
      // the count when it compares boxes. Rule 1 adds up weighted powers: with pw 2 the exponent
      // is 1, so each term is d2 times the weight.
      if (st.bun == 0)
        p = std::max(p, d2);
      else
        p += std::pow(d2, 0.5 * st.pw) * (cs.edgeWeight ? cs.edgeWeight[c] : double(cs.count[c]));
    }
    b->priority = p;
    return 0;
  }
  double cov[4][4];
  Covariance(cs, *b, mean, cov);
  Quad axis;
  double lambda;
  if (PrincipalAxis4(cov, &axis, &lambda) != 0) return 1;
  if (st.bun == 2 || st.bun == 3) {
    b->priority = st.bun == 2 ? lambda * double(b->count) : lambda;
    return 0;
  }
  const double norm = Norm(axis);
  // The start values give way to the first projection. A box of one colour ends with hi equal to
  // lo and so priority 0.
  double hi = -9.99e65, lo = 9.99e65;
  for (int32_t c : b->colours) {
    if (cs.count[c] == 0) continue;
    Quad d;
    for (int k = 0; k < 4; ++k) d[k] = cs.point[c][k] - mean[k];
    const double x = Project4(axis, norm, d);
    hi = std::max(hi, x);
    lo = std::min(lo, x);
  }
  b->priority = st.bun == 4 ? hi - lo : (hi - lo) * double(b->count);
  return 0;
}

// Sums of one class of the real-valued threshold.
struct Class4 {
  double n = 0;
  double s[4] = {0, 0, 0, 0}, q[4] = {0, 0, 0, 0};
  // Without `all` only element 0 is filled, with the projection itself; Scatter needs the sums of
  // all four coordinates, so it is valid only after adding with `all` set.
  void Add(double x, const Quad& d, int64_t count, bool all) {
    const double w = double(count);
    n += w;
    if (!all) {
      s[0] += w * x;
      q[0] += w * (x * x);
      return;
    }
    for (int k = 0; k < 4; ++k) {
      s[k] += w * d[k];
      q[k] += w * (d[k] * d[k]);
    }
  }
  // Needs n above 0. Two pixels at 0 and 2 in one coordinate give q/n = 2 and squared mean 1, so
  // the scatter is 2 * 1 = 2.
  double Scatter() const {
    double v = 0;
    for (int k = 0; k < 4; ++k) v += q[k] / n - (s[k] / n) * (s[k] / n);
    return n * v;
  }
};

// Between-class variance (omh 3) or within-class scatter of all four
// coordinates (omh 4) at integer candidates, as the three-channel cut
// chooses them; only the first candidate of a run with the same classes can
// win, so only those are tried.
int RealThreshold(int d, const double* x, const Quad* centred, const int64_t* count, int omh) {
  double mn = x[0], mx = x[0];
  for (int k = 1; k < d; ++k) mn = std::min(mn, x[k]), mx = std::max(mx, x[k]);
  const double hi = std::floor(mx);
  // A minimum between -1 and 0 goes to zero, not down to -1: from -0.5 the first candidate is 1,
  // from -2.5 it is -2.
  const double lo = mn > -1 ? std::trunc(mn) : std::floor(mn);
  // No integer lies above lo and up to hi. Projections from -0.4 to 0.4 give threshold 0, which
  // still parts them by sign.
  if (!(hi > lo)) return TruncToInt32(lo);
  std::vector<int> order(d);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [x](int a, int b) { return x[a] < x[b]; });
  // Candidates in increasing order, each with the number of sorted points below it.
  std::vector<double> cand;
  std::vector<int> below;
  int at = 0;
  // Jumps over integers that would leave the classes unchanged. Sorted points -2.5, 0.3 and 4.1
  // give lo -3 and hi 4; the candidates are -2 with one point below and 1 with two, then the next
  // would be 5.
  for (double t = lo + 1; t <= hi;) {
    while (at < d && x[order[at]] < t) ++at;
    cand.push_back(t);
    below.push_back(at);
    if (at == d) break;
    const double next = std::max(t + 1, std::floor(x[order[at]]) + 1);
    if (!(next > t)) break; // beyond 2^53 the integers are not all doubles
    t = next;
  }
  const bool all = omh == 4;
  const size_t m = cand.size();
  std::vector<Class4> lower(m), upper(m);
  Class4 run;
  // One pass up and one pass down build the sums of both classes for all candidates, which works
  // because `below` never decreases. Neither class is found by subtraction from a total, so no
  // rounding error comes in that way.
  for (size_t i = 0, k = 0; i < m; ++i) {
    for (; int(k) < below[i]; ++k) run.Add(x[order[k]], centred[order[k]], count[order[k]], all);
    lower[i] = run;
  }
  run = Class4{};
  for (size_t i = m, k = size_t(d); i-- > 0;) {
    for (; int(k) > below[i]; --k)
      run.Add(x[order[k - 1]], centred[order[k - 1]], count[order[k - 1]], all);
    upper[i] = run;
  }
  double best = all ? DBL_MAX : 0;
  // Stays at lo when no candidate beats the starting value; the strict comparisons below let the
  // lowest candidate win a tie.
  double chosen = lo;
  for (size_t i = 0; i < m; ++i) {
    const Class4 &l = lower[i], &u = upper[i];
    if (l.n == 0 || u.n == 0) continue;
    if (all) {
      const double w = l.Scatter() + u.Scatter();
      if (w < best) best = w, chosen = cand[i];
    } else {
      const double diff = l.s[0] / l.n - u.s[0] / u.n;
      // The division by the squared total is left out, as it is the same for every candidate. With
      // one pixel at each of -2.5, 0.3 and 4.1, candidate -2 scores 4.7 squared times 2, about
      // 44.2, and candidate 1 scores 5.2 squared times 2, about 54.1, so 1 is chosen.
      const double b = diff * diff * (u.n * l.n);
      if (b > best) best = b, chosen = cand[i];
    }
  }
  return TruncToInt32(chosen);
}

// Cuts box b at its threshold: the colours at or above it go to a new box
// labelled `label`. Returns 1 when the eigen solver failed.
int Cut(const Colours4& cs, Box* b, int32_t label, const Cut4Settings& st, Box* upper,
        int* threshold, const RunContext& ctx) {
  upper->label = label;
  upper->colours.clear();
  upper->count = 0;
  // An empty box yields a second empty box and counts as success, so the split loop still reaches
  // the requested number.
  if (b->count == 0) {
    *threshold = 0;
    return 0;
  }
  const Quad mean = MeanOf(BoxSum(cs, *b), b->count);
  double cov[4][4];
  Covariance(cs, *b, mean, cov);
  Quad axis;
  double lambda;
  if (PrincipalAxis4(cov, &axis, &lambda) != 0) return 1;
  const double norm = Norm(axis);
  std::vector<int32_t> part;
  for (int32_t c : b->colours)
    if (cs.count[c] > 0) part.push_back(c);
  const int d = int(part.size());
  std::vector<double> x(d);
  std::vector<Quad> centred(d);
  std::vector<int64_t> count(d);
  for (int k = 0; k < d; ++k) {
    for (int j = 0; j < 4; ++j) centred[k][j] = cs.point[part[k]][j] - mean[j];
    x[k] = Project4(axis, norm, centred[k]);
    count[k] = cs.count[part[k]];
  }
  const int t = Threshold4(d, x.data(), centred.data(), count.data(), st.omh, ctx);
  *threshold = t;
  Box kept;
  kept.label = b->label;
  // Both halves keep the colours in their former order, which fixes the order of later
  // floating-point sums. A projection equal to t goes up: with t = 1, 1.0 moves and 0.9 stays.
  for (int k = 0; k < d; ++k) {
    Box& to = x[k] >= t ? *upper : kept;
    to.colours.push_back(part[k]);
    to.count += count[k];
  }
  b->colours = std::move(kept.colours);
  b->count = kept.count;
  return 0;
}

} // namespace

int Threshold4(int d, const double* x, const Quad* centred, const int64_t* count, int omh,
               const RunContext& ctx) {
  if (d == 0) return 0;
  // These rules work on rounded projections in a tally. The total is passed as int, so it must fit
  // one.
  if (omh == 0 || omh == 1) {
    std::vector<int> values(d);
    std::vector<uint32_t> counts(d);
    int64_t m = 0;
    for (int k = 0; k < d; ++k) {
      values[k] = RoundProjection(x[k]);
      counts[k] = uint32_t(count[k]);
      m += count[k];
    }
    Tally t;
    MakeTally(d, values.data(), counts.data(), &t);
    return omh == 0 ? ohtsu(int(m), t) : media(int(m), t, ctx);
  }
  if (omh == 3 || omh == 4) return RealThreshold(d, x, centred, count, omh);
  // Cut passes centred projections, so 0 cuts through the box's mean.
  return 0;
}

int SplitLoop4(const Colours4& cs, int boxes, const Cut4Settings& st, Cut4Result* out,
               const RunContext& ctx) {
  std::vector<Box> list;
  Box opaque, translucent, all;
  for (int c = 0; c < cs.n; ++c) {
    // Colours without pixels enter no box, so their boxOf entry stays -1.
    if (cs.count[c] == 0) continue;
    (cs.opaque[c] ? opaque : translucent).colours.push_back(c);
    (cs.opaque[c] ? opaque : translucent).count += cs.count[c];
    all.colours.push_back(c);
    all.count += cs.count[c];
  }
  if (boxes >= 2 && opaque.count > 0 && translucent.count > 0) {
    opaque.label = 0;
    translucent.label = 1;
    list = {std::move(opaque), std::move(translucent)};
  } else if (boxes >= 2) {
    Box upper;
    int t = 0;
    // In this first cut the upper half takes label 0 and the lower keeps 1; in later cuts the
    // upper half takes the new label K.
    all.label = 1;
    if (Cut(cs, &all, 0, st, &upper, &t, ctx) != 0) return 1;
    if (st.omh == 0) Print(ctx.console, Channel::out, "THRESH OHTSU=%d\n", t);
    if (st.omh == 3 || st.omh == 4) Print(ctx.console, Channel::out, "THRESH OHTSU2=%d\n", t);
    list = {std::move(upper), std::move(all)};
  } else {
    list = {std::move(all)};
  }
  for (Box& b : list)
    if (Priority(cs, &b, st) != 0) return 1;

  // K is both the number of boxes so far and the next free label, so labels run from 0 without
  // gaps.
  for (int K = int(list.size()); K < boxes; ++K) {
    ReportProgress(ctx, ProgressStage::cut, K, boxes);
    size_t num = 0;
    const auto value = [&st](const Box& b) {
      return st.bun == 0 ? double(b.count) * b.priority : b.priority;
    };
    // Ties go to the earliest box in the list: values 5, 7, 7 select index 1. Any other bun always
    // cuts the front box.
    if (st.bun >= 0 && st.bun <= 5)
      for (size_t i = 1; i < list.size(); ++i)
        if (value(list[i]) > value(list[num])) num = i;
    // The chosen entry is emptied by this move, so the rebuild of the list below must skip it.
    Box cut = std::move(list[num]);
    Box upper;
    int t = 0;
    if (Cut(cs, &cut, K, st, &upper, &t, ctx) != 0) return 1;
    if (Priority(cs, &cut, st) != 0 || Priority(cs, &upper, st) != 0) return 1;
    std::vector<Box> next;
    next.reserve(list.size() + 1);
    next.push_back(std::move(cut));
    next.push_back(std::move(upper));
    for (size_t i = 0; i < list.size(); ++i)
      if (i != num) next.push_back(std::move(list[i]));
    list = std::move(next);
  }

  // The result is first touched here, so a failed eigen solver leaves the caller's old contents
  // alone.
  out->boxOf.assign(size_t(cs.n), -1);
  out->count.assign(size_t(boxes), 0);
  out->mean.assign(size_t(boxes), Quad{0, 0, 0, 0});
  out->kind.assign(size_t(boxes), BoxKind::empty);
  out->total = 0;
  for (const Box& b : list) {
    const int j = b.label;
    bool anyOpaque = false, anyTranslucent = false;
    for (int32_t c : b.colours) {
      out->boxOf[size_t(c)] = j;
      (cs.opaque[c] ? anyOpaque : anyTranslucent) = true;
    }
    out->count[size_t(j)] = b.count;
    out->total += b.count;
    if (b.count > 0) out->mean[size_t(j)] = MeanOf(BoxSum(cs, b), b.count);
    // Emptiness is tested first because an empty box has neither flag set. A mixed box can arise
    // only when a single box was asked for, since otherwise the two kinds start apart.
    out->kind[size_t(j)] = b.count == 0                  ? BoxKind::empty
                           : anyOpaque && anyTranslucent ? BoxKind::mixed
                           : anyOpaque                   ? BoxKind::opaque
                                                         : BoxKind::translucent;
  }
  return 0;
}
