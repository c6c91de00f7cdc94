// Split loop: the first cut of every participating pixel into boxes 0 and 1,
// then cuts of the box of highest priority until there are irosuu boxes.
//
// Each box keeps its pixels as one contiguous run of a shared index array, in
// increasing pixel order; a cut partitions its run stably (lower side first),
// so both halves stay in pixel order. Every sum and covariance over a run
// therefore adds the same terms in the same order as a scan of the label map
// would, and a cut costs time in proportion to the box, not to the image.
// The sums of both halves come out of the partition, and the covariance out
// of the priority pass, so a box is not read again for them when it is cut.
#include "cut/split.h"

#include <cstdio>
#include <vector>

#include "cut/priority.h"
#include "cut/stats.h"
#include "cut/thresholds.h"

namespace {

struct Scratch {
  std::vector<double> x, y, z; // rotated coordinates of the box, in its order
  std::vector<int> rounded;    // rounded projections
  std::vector<int32_t> upper;  // pixels moving to the upper side
  Ohtsu2Scratch o2;
};

// Threshold of a box whose c projections are gathered in s.
int Threshold(int c, Scratch& s, int omh, bool first) {
  int T = 0;
  switch (omh) {
  case 0:
    T = ohtsu(c, s.rounded.data());
    if (first) std::printf("THRESH OHTSU=%d\n", T);
    break;
  case 1: T = media(c, s.rounded.data()); break;
  case 3:
  case 4:
    T = ohtsu2(c, s.x.data(), s.y.data(), s.z.data(), omh, s.o2);
    if (first) std::printf("THRESH OHTSU2=%d\n", T);
    break;
  default: break; // the mean (2), and the fallback for unknown methods
  }
  return T;
}

// Cuts the box run idx[0..c-1] with the given mean and covariance: on return
// the run holds the lower side, then the upper side (projection >= T), each
// in pixel order, and the sums of both sides (added in pixel order) are in
// *lower and *upper. Returns the size of the upper side, or -1 when the eigen
// solver failed.
int CutRun(int c, int32_t* idx, const double* W1, const double* W2,
           const double* W3, const Triple& mean, double cov[3][3], int omh,
           bool first, Scratch& s, Triple* lower, Triple* upper) {
  // An empty box has no axis to find; its thresholds are all 0.
  double axis[3] = {1, 0, 0}, lambda;
  if (c > 0 && PrincipalAxis(cov, axis, &lambda) > 0) return -1;
  AxisFrame f = MakeAxisFrame(axis);

  bool wantRounded = omh == 0 || omh == 1;
  bool wantXYZ = omh == 3 || omh == 4;
  for (int j = 0; j < c; ++j) {
    int32_t i = idx[j];
    double a = W1[i] - mean[0], b = W2[i] - mean[1], d = W3[i] - mean[2];
    if (wantXYZ) {
      RotateInFrame(f, a, b, d, &s.x[j], &s.y[j], &s.z[j]);
    } else {
      s.x[j] = ProjectInFrame(f, a, b, d);
    }
    if (wantRounded) s.rounded[j] = RoundProjection(s.x[j]);
  }
  double T = Threshold(c, s, omh, first);

  int nl = 0, nu = 0;
  SumAccumulator sl, su;
  for (int j = 0; j < c; ++j) {
    int32_t i = idx[j];
    if (s.x[j] >= T) {
      s.upper[nu++] = i;
      su.Add(W1[i], W2[i], W3[i]);
    } else {
      idx[nl++] = i;
      sl.Add(W1[i], W2[i], W3[i]);
    }
  }
  for (int j = 0; j < nu; ++j) idx[nl + j] = s.upper[j];
  *lower = sl.Sum();
  *upper = su.Sum();
  return nu;
}

} // namespace

int SplitLoop(int n, const double* W1, const double* W2, const double* W3,
              int16_t* labels, int edgeCount, const double* likeness,
              int irosuu, int omh, int bun, int div, double pw, double pw2,
              double bai, int edge, BoxRecord* finalList, int* nonEdgeCount) {
  const PriorityParams pp{bun, div, edge, pw, pw2, bai, likeness};

  std::vector<int32_t> order;
  for (int i = 0; i < n; ++i)
    if (labels[i] != -1) order.push_back(static_cast<int32_t>(i));
  int m = static_cast<int>(order.size());

  Scratch s;
  s.x.resize(m);
  s.upper.resize(m);
  if (omh == 3 || omh == 4) s.y.resize(m), s.z.resize(m);
  if (omh == 0 || omh == 1) s.rounded.resize(m);

  std::vector<int32_t> begin(irosuu, 0);
  std::vector<BoxCache> cache(irosuu);
  std::vector<BoxRecord> lists[2] = {std::vector<BoxRecord>(irosuu),
                                     std::vector<BoxRecord>(irosuu)};
  // Priorities of the two boxes a cut has just made (records 0 and 1), in
  // that order; false when the eigen solver failed.
  auto ScoreNewPair = [&](std::vector<BoxRecord>& list) {
    for (int r = 0; r < 2; ++r) {
      int box = list[r].INDEXNO;
      if (BoxPriority(list[r].count, order.data() + begin[box], W1, W2, W3, pp, &cache[box],
                      &list[r].priority) > 0)
        return false;
    }
    return true;
  };

  // First cut: the whole participating set, its mean over n - edgeCount
  // (which the caller's labels agree with).
  {
    Triple S = SumList(m, order.data(), W1, W2, W3);
    double m0 = n - edgeCount;
    Triple mean = {S[0] / m0, S[1] / m0, S[2] / m0};
    double cov[3][3];
    JacobiSetupList(m, order.data(), W1, W2, W3, mean, cov);
    Triple sum1, sum0;
    int c0 = CutRun(m, order.data(), W1, W2, W3, mean, cov, omh, true, s, &sum1, &sum0);
    if (c0 < 0) return 1;
    cache[0].sum = sum0, cache[0].hasSum = true;
    cache[1].sum = sum1, cache[1].hasSum = true;
    int c1 = m - c0;
    // Here the upper side takes label 0.
    for (int j = 0; j < c1; ++j) labels[order[j]] = 1;
    for (int j = c1; j < m; ++j) labels[order[j]] = 0;
    begin[1] = 0;
    begin[0] = c1;
    *nonEdgeCount = c0 + c1;

    std::vector<BoxRecord>& list = lists[0];
    list[0] = {c0, 0, 0.0};
    list[1] = {c1, 1, 0.0};
    if (!ScoreNewPair(list)) return 1;
  }

  int men = 0;
  for (int K = 2; K < irosuu; ++K) {
    std::vector<BoxRecord>& cur = lists[men];
    std::vector<BoxRecord>& next = lists[1 - men];

    int num = 0;
    if (bun >= 0 && bun <= 5) {
      auto value = [&](const BoxRecord& r) {
        return bun == 0 ? static_cast<double>(r.count) * r.priority : r.priority;
      };
      double best = value(cur[0]);
      for (int r = 1; r < K; ++r)
        if (value(cur[r]) > best) best = value(cur[r]), num = r;
    }
    int L = cur[num].INDEXNO;
    int c = cur[num].count;
    if (K == 41) {
      std::fprintf(stderr, "NUM= %d\n", num);
      std::fprintf(stderr, "PT[MEN][%d].INDEXNO=%d\n", num, L);
    }

    int32_t* run = order.data() + begin[L];
    BoxCache& bc = cache[L];
    Triple S = bc.hasSum ? bc.sum : SumList(c, run, W1, W2, W3);
    double dc = c;
    Triple mean = {S[0] / dc, S[1] / dc, S[2] / dc};
    double cov[3][3];
    if (bc.hasCov)
      for (int r = 0; r < 3; ++r)
        for (int q = 0; q < 3; ++q) cov[r][q] = bc.cov[r][q];
    else
      JacobiSetupList(c, run, W1, W2, W3, mean, cov);
    if (K == 41)
      for (int r = 0; r < 3; ++r) {
        for (int q = 0; q < 3; ++q) std::fprintf(stderr, "%f ", cov[r][q]);
        std::fprintf(stderr, "\n");
      }

    Triple sumKept, sumNew;
    int kNew = CutRun(c, run, W1, W2, W3, mean, cov, omh, false, s, &sumKept, &sumNew);
    if (kNew < 0) return 1;
    int kKept = c - kNew;
    for (int j = kKept; j < c; ++j) labels[run[j]] = static_cast<int16_t>(K);
    begin[K] = begin[L] + kKept;

    next[0] = {kKept, L, 0.0};
    next[1] = {kNew, K, 0.0};
    if (K == 4 || K == 5) {
      std::fprintf(stderr, "INDEXNO%d %d\n", L, kKept);
      std::fprintf(stderr, "INDEXNO%d %d\n", K, kNew);
    }
    cache[L] = BoxCache{};
    cache[L].sum = sumKept, cache[L].hasSum = true;
    cache[K].sum = sumNew, cache[K].hasSum = true;
    if (!ScoreNewPair(next)) return 1;
    int pos = 2;
    for (int r = 0; r < K; ++r)
      if (r != num) next[pos++] = cur[r];
    men = 1 - men;
  }

  const std::vector<BoxRecord>& final = lists[men];
  for (int r = 0; r < irosuu; ++r) finalList[r] = final[r];
  return 0;
}
