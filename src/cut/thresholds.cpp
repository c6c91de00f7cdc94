// Cut thresholds: Otsu and median on rounded projections, and the integer
// threshold on the real projections (between-class variance or within-class
// scatter). All three walk only the distinct values that occur: a run of
// candidates with the same classes has the same criterion, and since a later
// candidate replaces the best only on a strictly better value, only the first
// of a run can win.
#include "cut/thresholds.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/numeric.h"

namespace {

// A histogram up to this many bins wider than the list costs less than
// sorting the list; beyond it (huge scales) the list is sorted instead.
constexpr int64_t kHistogramSlack = 65536;
// Every integer up to 2^24 is exact in single precision.
constexpr int64_t kExactFloat = int64_t{1} << 24;
// Start values of the candidate scans of ohtsu2: no between-class variance
// below 0 and no scatter above the largest finite double can win.
constexpr double kNoVariance = 0;
constexpr double kNoScatter = DBL_MAX;

// The distinct values of a list, ascending, with their counts.
struct Tally {
  std::vector<int> value;
  std::vector<int> count;
};

Tally MakeTally(int m, const int* values) {
  int mn = values[0], mx = values[0];
  for (int i = 1; i < m; ++i) {
    mn = std::min(mn, values[i]);
    mx = std::max(mx, values[i]);
  }
  Tally t;
  int64_t bins = int64_t{mx} - mn + 1;
  if (bins <= int64_t{m} + kHistogramSlack) {
    std::vector<int> hist(bins, 0);
    for (int i = 0; i < m; ++i) ++hist[int64_t{values[i]} - mn];
    for (int64_t k = 0; k < bins; ++k)
      if (hist[k] != 0) {
        t.value.push_back(static_cast<int>(mn + k));
        t.count.push_back(hist[k]);
      }
    return t;
  }
  std::vector<int> sorted(values, values + m);
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < m; ++i) {
    if (i == 0 || sorted[i] != sorted[i - 1]) {
      t.value.push_back(sorted[i]);
      t.count.push_back(0);
    }
    ++t.count.back();
  }
  return t;
}

void AddPoint(ClassStats& s, const XYZ_t& p) {
  s.sx += p.x;
  s.sy += p.y;
  s.sz += p.z;
  s.sxx += p.x * p.x;
  s.syy += p.y * p.y;
  s.szz += p.z * p.z;
  ++s.n;
}

double Scatter(const ClassStats& s) {
  double dn = s.n;
  double mx = s.sx / dn, my = s.sy / dn, mz = s.sz / dn;
  return dn * (((s.sxx / dn - mx * mx) + (s.syy / dn - my * my)) + (s.szz / dn - mz * mz));
}

double BetweenVariance(const ClassStats& l, const ClassStats& u) {
  double d = l.sx / l.n - u.sx / u.n;
  return (d * d) * (static_cast<double>(u.n) * l.n);
}

// The candidate scan of ohtsu2 over the sorted points: kScatter selects the
// within-class scatter in x, y and z (omh 4), else the between-class variance
// of x (omh 3), which needs only the x sums.
template <bool kScatter>
int BestCut(const XYZ_t* pts, size_t cnt, double lo, Ohtsu2Scratch& s) {
  auto add = [](ClassStats& c, const XYZ_t& p) {
    if (kScatter) {
      AddPoint(c, p);
    } else {
      c.sx += p.x;
      ++c.n;
    }
  };

  // Lower classes where a candidate starts: the smallest integer candidate
  // whose lower class is pts[0..k-1] is max(lo + 1, floor(pts[k-1].x) + 1),
  // valid when it does not exceed pts[k].x. It changes only when a point
  // reaches it, so floor is taken once per integer step, not per point.
  s.lower.clear();
  s.at.clear();
  s.candidate.clear();
  ClassStats acc;
  double next = lo + 1;
  for (size_t k = 1; k < cnt; ++k) {
    const XYZ_t& p = pts[k - 1];
    add(acc, p);
    if (p.x >= next) next = std::floor(p.x) + 1;
    if (p.x < pts[k].x && next <= pts[k].x) {
      s.lower.push_back(acc);
      s.at.push_back(k);
      s.candidate.push_back(next);
    }
  }

  // Upper classes from the top point down. The candidates come in
  // decreasing order here, so a later one replaces the best also on an equal
  // value: the result is the first best in increasing order, as a scan
  // upwards keeping only strict improvements would find.
  const double start = kScatter ? kNoScatter : kNoVariance;
  double best = start, threshold = lo;
  ClassStats up;
  size_t b = s.at.size();
  for (size_t k = cnt; k-- > 1 && b > 0;) {
    add(up, pts[k]);
    if (s.at[b - 1] != k) continue;
    --b;
    if (kScatter) {
      double w = Scatter(s.lower[b]) + Scatter(up);
      if (w < start && w <= best) best = w, threshold = s.candidate[b];
    } else {
      double v = BetweenVariance(s.lower[b], up);
      if (v > start && v >= best) best = v, threshold = s.candidate[b];
    }
  }
  return TruncToInt32(threshold);
}

} // namespace

int RoundProjection(double p) { return TruncToInt32(p + 0.5); }

int ohtsu(int m, const int* values) {
  if (m <= 0) return 0;
  Tally t = MakeTally(m, values);
  size_t d = t.value.size();
  if (d == 1) return t.value[0];

  // Per-bin terms, and for the upper classes their exact integer sums: while
  // the magnitudes left in an upper class add up to at most 2^24, every
  // partial float sum of it is an exact integer, so the float sum equals the
  // integer one and need not be redone bin by bin.
  std::vector<float> term(d);
  std::vector<int64_t> tailSum(d + 1, 0), tailAbs(d + 1, 0);
  for (size_t j = d; j-- > 0;) {
    int64_t prod = int64_t{t.value[j]} * t.count[j];
    term[j] = static_cast<float>(prod);
    tailSum[j] = tailSum[j + 1] + prod;
    tailAbs[j] = tailAbs[j + 1] + (prod < 0 ? -prod : prod);
  }

  float best = 0;
  int threshold = t.value[0];
  float sumL = 0;
  int nL = 0;
  for (size_t j = 0; j + 1 < d; ++j) {
    sumL += term[j];
    nL += t.count[j];
    int nU = m - nL;
    float sumU;
    if (tailAbs[j + 1] <= kExactFloat) {
      sumU = static_cast<float>(tailSum[j + 1]);
    } else {
      sumU = 0;
      for (size_t k = j + 1; k < d; ++k) sumU += term[k];
    }
    float meanL = sumL / static_cast<float>(nL);
    float meanU = sumU / static_cast<float>(nU);
    float diff = meanL - meanU;
    float c = (static_cast<float>(nL) * static_cast<float>(nU)) * (diff * diff);
    if (c > best) {
      best = c;
      threshold = t.value[j] + 1; // the first value of the upper class
    }
  }
  return threshold;
}

int media(int m, const int* values, const RunContext& ctx) {
  if (m <= 0) {
    Print(ctx.console, Channel::out, "MIN=%d,MED=%d,MAX=%d\n", 0, 0, 0);
    return 0;
  }
  Tally t = MakeTally(m, values);
  int half = m / 2;
  int a = t.count[0];
  int result = t.value[0];
  if (a <= half) {
    for (size_t j = 1; j < t.value.size(); ++j) {
      a += t.count[j];
      if (a > half) {
        result = t.value[j] - 1; // one below the bin that passes half
        break;
      }
    }
  }
  Print(ctx.console, Channel::out, "MIN=%d,MED=%d,MAX=%d\n", t.value.front(), result,
        t.value.back());
  return result;
}

int ohtsu2(int m, const double* x, const double* y, const double* z, int omh,
           Ohtsu2Scratch& scratch) {
  // A programming error, checked in every build type.
  if (omh != 3 && omh != 4) {
    std::fprintf(stderr, "%s:%d: %s: Assertion `omh == 3 || omh == 4' failed.\n", __FILE__,
                 __LINE__, __func__);
    std::abort();
  }

  // A NaN projection is below no bound and at or above none, so it belongs
  // to neither class; leaving it out also keeps the sort well defined.
  // Equal projections keep pixel order, which fixes the order of the y and
  // z sums among them.
  size_t cnt = SortedProjections(m, x, y, z, scratch.sort);
  if (cnt == 0) return 0;
  const XYZ_t* pts = scratch.sort.pts.data();
  double mn = pts[0].x;
  double lo = mn > -1 ? std::trunc(mn) : std::floor(mn);
  return omh == 3 ? BestCut<false>(pts, cnt, lo, scratch) : BestCut<true>(pts, cnt, lo, scratch);
}
