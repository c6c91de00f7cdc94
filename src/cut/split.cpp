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

#include <vector>

#include "common/labels.h"
#include "cut/priority.h"
#include "cut/stats.h"
#include "cut/thresholds.h"

namespace {

// Fixed traces of the program's log on standard error: the cut that makes
// box 41 tells which box it took and that box's covariance, the cuts that
// make boxes 4 and 5 the sizes of both halves.
constexpr int kSelectionTraceBox = 41;
constexpr int kHalvesTraceBoxes[] = {4, 5};

bool IsHalvesTraceBox(int K) {
  for (int box : kHalvesTraceBoxes)
    if (K == box) return true;
  return false;
}

// What every cut reads.
struct Inputs {
  const double *W1, *W2, *W3;
  int omh;
  PriorityParams pp;
};

// The boxes made so far. Runs, caches and begin are indexed by box label.
struct Boxes {
  std::vector<int32_t> order; // participating pixels, each box one run in pixel order
  std::vector<int32_t> begin; // where each box's run starts in order
  std::vector<BoxCache> cache;
  std::vector<BoxRecord> lists[2]; // the current list and the one the next cut writes
  int men = 0;                     // which of the two is current
};

struct Scratch {
  std::vector<double> x, y, z; // rotated coordinates of the box, in its order
  std::vector<int> rounded;    // rounded projections
  std::vector<int32_t> upper;  // pixels moving to the upper side
  Ohtsu2Scratch o2;
};

// Room for the largest box, m pixels, for the arrays omh reads.
Scratch MakeScratch(int m, int omh) {
  Scratch s;
  s.x.resize(m);
  s.upper.resize(m);
  if (omh == 3 || omh == 4) s.y.resize(m), s.z.resize(m);
  if (omh == 0 || omh == 1) s.rounded.resize(m);
  return s;
}

// Threshold of a box whose c projections are gathered in s. Only the first
// cut prints the THRESH lines.
int Threshold(int c, Scratch& s, int omh, bool first, const RunContext& ctx) {
  int T = 0;
  switch (omh) {
    case 0:
      T = ohtsu(c, s.rounded.data());
      if (first) Print(ctx.console, Channel::out, "THRESH OHTSU=%d\n", T);
      break;
    case 1: T = media(c, s.rounded.data(), ctx); break;
    case 3:
    case 4:
      T = ohtsu2(c, s.x.data(), s.y.data(), s.z.data(), omh, s.o2);
      if (first) Print(ctx.console, Channel::out, "THRESH OHTSU2=%d\n", T);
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
int CutRun(int c, int32_t* idx, const Inputs& in, const Triple& mean, double cov[3][3], bool first,
           Scratch& s, Triple* lower, Triple* upper, const RunContext& ctx) {
  // An empty box has no axis to find; its thresholds are all 0.
  double axis[3] = {1, 0, 0}, lambda;
  if (c > 0 && PrincipalAxis(cov, axis, &lambda) > 0) return -1;
  AxisFrame f = MakeAxisFrame(axis);

  const double *W1 = in.W1, *W2 = in.W2, *W3 = in.W3;
  bool wantRounded = in.omh == 0 || in.omh == 1;
  bool wantXYZ = in.omh == 3 || in.omh == 4;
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
  double T = Threshold(c, s, in.omh, first, ctx);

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

// Priorities of the two boxes a cut has just made (records 0 and 1), in
// that order; false when the eigen solver failed.
bool ScoreNewPair(const Inputs& in, Boxes& bx, std::vector<BoxRecord>& list) {
  for (int r = 0; r < 2; ++r) {
    int box = list[r].INDEXNO;
    if (BoxPriority(list[r].count, bx.order.data() + bx.begin[box], in.W1, in.W2, in.W3, in.pp,
                    &bx.cache[box], &list[r].priority) > 0)
      return false;
  }
  return true;
}

// The whole participating set, its mean over n - edgeCount (which the
// caller's labels agree with), cut into box 0 (the upper side, here) and
// box 1; writes list 0. False when the eigen solver failed.
bool FirstCut(const Inputs& in, int n, int edgeCount, int16_t* labels, Boxes& bx, Scratch& s,
              int* nonEdgeCount, const RunContext& ctx) {
  const int m = static_cast<int>(bx.order.size());
  int32_t* all = bx.order.data();
  Triple S = SumList(m, all, in.W1, in.W2, in.W3);
  double m0 = n - edgeCount;
  Triple mean = {S[0] / m0, S[1] / m0, S[2] / m0};
  double cov[3][3];
  JacobiSetupList(m, all, in.W1, in.W2, in.W3, mean, cov);
  Triple sum1, sum0;
  int c0 = CutRun(m, all, in, mean, cov, true, s, &sum1, &sum0, ctx);
  if (c0 < 0) return false;
  int c1 = m - c0;
  for (int j = 0; j < c1; ++j) labels[all[j]] = 1;
  for (int j = c1; j < m; ++j) labels[all[j]] = 0;
  bx.begin[1] = 0;
  bx.begin[0] = c1;
  bx.cache[0].sum = sum0, bx.cache[0].hasSum = true;
  bx.cache[1].sum = sum1, bx.cache[1].hasSum = true;
  *nonEdgeCount = c0 + c1;

  std::vector<BoxRecord>& list = bx.lists[0];
  list[0] = {c0, 0, 0.0};
  list[1] = {c1, 1, 0.0};
  return ScoreNewPair(in, bx, list);
}

// Position in the current list of the box to cut: the first strictly
// greatest selection value, or record 0 when bun names no measure.
int ChooseBox(const std::vector<BoxRecord>& cur, int K, int bun) {
  if (bun < 0 || bun > 5) return 0;
  auto value = [bun](const BoxRecord& r) {
    return bun == 0 ? static_cast<double>(r.count) * r.priority : r.priority;
  };
  int num = 0;
  double best = value(cur[0]);
  for (int r = 1; r < K; ++r)
    if (value(cur[r]) > best) best = value(cur[r]), num = r;
  return num;
}

void TraceSelection(int num, int L, const RunContext& ctx) {
  Print(ctx.console, Channel::err, "NUM= %d\n", num);
  Print(ctx.console, Channel::err, "PT[MEN][%d].INDEXNO=%d\n", num, L);
}

void TraceCovariance(const double cov[3][3], const RunContext& ctx) {
  for (int r = 0; r < 3; ++r) {
    for (int q = 0; q < 3; ++q) Print(ctx.console, Channel::err, "%f ", cov[r][q]);
    Print(ctx.console, Channel::err, "\n");
  }
}

void TraceHalves(const BoxRecord& kept, const BoxRecord& made, const RunContext& ctx) {
  Print(ctx.console, Channel::err, "INDEXNO%d %d\n", kept.INDEXNO, kept.count);
  Print(ctx.console, Channel::err, "INDEXNO%d %d\n", made.INDEXNO, made.count);
}

// Cuts box L (c pixels) into the part that keeps its label and the new box
// K: relabels the pixels that move, splits L's run in two and leaves the
// sums of both halves in their caches. Returns the size of box K, or -1 when
// the eigen solver failed.
int CutBox(const Inputs& in, int L, int c, int K, int16_t* labels, Boxes& bx, Scratch& s,
           const RunContext& ctx) {
  int32_t* run = bx.order.data() + bx.begin[L];
  const BoxCache& bc = bx.cache[L];
  Triple S = bc.hasSum ? bc.sum : SumList(c, run, in.W1, in.W2, in.W3);
  double dc = c;
  Triple mean = {S[0] / dc, S[1] / dc, S[2] / dc};
  double cov[3][3];
  if (bc.hasCov)
    for (int r = 0; r < 3; ++r)
      for (int q = 0; q < 3; ++q) cov[r][q] = bc.cov[r][q];
  else
    JacobiSetupList(c, run, in.W1, in.W2, in.W3, mean, cov);
  if (K == kSelectionTraceBox) TraceCovariance(cov, ctx);

  Triple sumKept, sumMoved;
  int moved = CutRun(c, run, in, mean, cov, false, s, &sumKept, &sumMoved, ctx);
  if (moved < 0) return -1;
  int kept = c - moved;
  for (int j = kept; j < c; ++j) labels[run[j]] = static_cast<int16_t>(K);
  bx.begin[K] = bx.begin[L] + kept;
  bx.cache[L] = BoxCache{};
  bx.cache[L].sum = sumKept, bx.cache[L].hasSum = true;
  bx.cache[K].sum = sumMoved, bx.cache[K].hasSum = true;
  return moved;
}

// The records of the current list other than the one cut, in their order,
// after the two new ones.
void CopyOtherRecords(const std::vector<BoxRecord>& cur, int num, int K,
                      std::vector<BoxRecord>& next) {
  int pos = 2;
  for (int r = 0; r < K; ++r)
    if (r != num) next[pos++] = cur[r];
}

} // namespace

int SplitLoop(int n, const double* W1, const double* W2, const double* W3, int16_t* labels,
              int edgeCount, const double* likeness, int irosuu, int omh, int bun, double pw,
              double pw2, double bai, int edge, BoxRecord* finalList, int* nonEdgeCount,
              const RunContext& ctx) {
  const Inputs in{W1, W2, W3, omh, {bun, edge, pw, pw2, bai, likeness}};
  Boxes bx;
  for (int i = 0; i < n; ++i)
    if (labels[i] != kLabelEdge) bx.order.push_back(static_cast<int32_t>(i));
  Scratch s = MakeScratch(static_cast<int>(bx.order.size()), omh);
  bx.begin.assign(irosuu, 0);
  bx.cache.resize(irosuu);
  for (std::vector<BoxRecord>& list : bx.lists) list.resize(irosuu);

  if (!FirstCut(in, n, edgeCount, labels, bx, s, nonEdgeCount, ctx)) return 1;
  ReportProgress(ctx, ProgressStage::cut, 2, irosuu);

  for (int K = 2; K < irosuu; ++K) {
    const std::vector<BoxRecord>& cur = bx.lists[bx.men];
    std::vector<BoxRecord>& next = bx.lists[1 - bx.men];
    const int num = ChooseBox(cur, K, bun);
    const int L = cur[num].INDEXNO, c = cur[num].count;
    if (K == kSelectionTraceBox) TraceSelection(num, L, ctx);
    const int moved = CutBox(in, L, c, K, labels, bx, s, ctx);
    if (moved < 0) return 1;
    next[0] = {c - moved, L, 0.0};
    next[1] = {moved, K, 0.0};
    if (IsHalvesTraceBox(K)) TraceHalves(next[0], next[1], ctx);
    if (!ScoreNewPair(in, bx, next)) return 1;
    CopyOtherRecords(cur, num, K, next);
    bx.men = 1 - bx.men;
    ReportProgress(ctx, ProgressStage::cut, K + 1, irosuu);
  }

  const std::vector<BoxRecord>& final = bx.lists[bx.men];
  for (int r = 0; r < irosuu; ++r) finalList[r] = final[r];
  return 0;
}
