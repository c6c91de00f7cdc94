// Split loop: the first cut of every participating pixel into boxes 0 and 1,
// then cuts of the box of highest priority until there are irosuu boxes.
//
// The boxes live in a cut layout (cut/layout.h): each box is a range of the
// colour list and one run of pixels in pixel order. A cut splits both
// stably, so every sum and covariance over a run adds the same terms in the
// same order as a scan of the label map would, and a cut costs time in
// proportion to the box, not to the image. The sums of both halves come out
// of the cut, the covariance out of the priority pass, so a box is not read
// again for them when it is cut. Since a pixel's side in every cut depends on
// its colour alone, the labels are written once at the end, per colour.
#include "cut/split.h"

#include <vector>

#include "common/labels.h"
#include "cut/box_cut.h"
#include "cut/priority.h"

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

// The boxes made so far; spans and caches are indexed by box label.
struct Boxes {
  CutLayout layout;
  std::vector<BoxSpan> span;
  std::vector<BoxCache> cache;
  std::vector<BoxRecord> lists[2]; // the current list and the one the next cut writes
  int men = 0;                     // which of the two is current
};

struct Work {
  int omh;
  PriorityParams pp;
  CutScratch cut;
};

// The participating colours (in colour-number order) with their pixel
// counts, the participating pixels' run in pixel order and room for the
// cut's scratch; with weighted priorities also the pixels' indices and every
// pixel's weight.
void MakeLayout(int n, const ColourW* colours, int ncolours, const uint32_t* id,
                const int16_t* labels, const double* likeness, const PriorityParams& pp,
                uint32_t* room, CutLayout* L) {
  L->w = colours;
  L->count.assign(ncolours, 0);
  int m = 0;
  for (int i = 0; i < n; ++i)
    if (labels[i] != kLabelEdge) ++L->count[id[i]], ++m;
  for (int c = 0; c < ncolours; ++c)
    if (L->count[c] > 0) L->colours.push_back(static_cast<uint32_t>(c));
  const size_t d = L->colours.size();
  L->side.resize(ncolours);
  L->mark.resize(ncolours);
  if (pp.bun == 1 && 0.5 * pp.pw != 1 && 0.5 * pp.pw != 0) L->term.resize(ncolours);
  L->spare.resize(d);
  L->x.resize(d);
  L->pixelsAt.resize(d);
  L->run.resize(m);
  L->runRoom = room;
  const bool weighted = WeighsPixels(pp);
  if (weighted) L->pixel.resize(m), L->pixelRoom.resize(m);
  for (int i = 0, j = 0; i < n; ++i) {
    if (labels[i] == kLabelEdge) continue;
    L->run[j] = id[i];
    if (weighted) L->pixel[j] = i;
    ++j;
  }
  if (weighted) {
    L->weight.resize(n);
    for (int i = 0; i < n; ++i) L->weight[i] = PixelWeight(likeness[i], pp);
  }
}

// Scratch that only some thresholds read.
void MakeThresholdRoom(int omh, CutLayout* L) {
  const size_t d = L->colours.size();
  if (omh == 0 || omh == 1) L->rounded.resize(d);
  if (omh == 3 || omh == 4) L->pts.resize(2 * d);
  if (omh == 4) L->y.resize(d), L->z.resize(d);
}

// Priorities of the two boxes a cut has just made (records 0 and 1), in
// that order; false when the eigen solver failed.
bool ScoreNewPair(Work& wk, Boxes& bx, std::vector<BoxRecord>& list) {
  const int l0 = list[0].INDEXNO, l1 = list[1].INDEXNO;
  const BoxSpan spans[2] = {bx.span[l0], bx.span[l1]};
  BoxCache* caches[2] = {&bx.cache[l0], &bx.cache[l1]};
  double* priorities[2] = {&list[0].priority, &list[1].priority};
  return BoxPriorities(bx.layout, spans, 2, wk.pp, caches, priorities) == 0;
}

// The whole participating set, its mean over n - edgeCount (which the
// caller's labels agree with), cut into box 0 (the upper side, here) and
// box 1; writes list 0. False when the eigen solver failed.
bool FirstCut(Work& wk, int n, int edgeCount, Boxes& bx, int* nonEdgeCount, const RunContext& ctx) {
  const CutLayout& L = bx.layout;
  const BoxSpan all{0, static_cast<int32_t>(L.run.size()), 0,
                    static_cast<int32_t>(L.colours.size())};
  SumAccumulator acc;
  for (uint32_t c : L.run) acc.Add(L.w[c].w1, L.w[c].w2, L.w[c].w3);
  const Triple S = acc.Sum();
  const double m0 = n - edgeCount;
  const Triple mean = {S[0] / m0, S[1] / m0, S[2] / m0};
  double cov[3][3];
  BoxCovariance(L, all, mean, cov);
  Triple sum0, sum1;
  if (CutBox(bx.layout, all, S, mean, cov, wk.omh, true, wk.cut, &bx.span[1], &bx.span[0], &sum1,
             &sum0, ctx) != 0)
    return false;
  bx.cache[0].sum = sum0, bx.cache[0].hasSum = true;
  bx.cache[1].sum = sum1, bx.cache[1].hasSum = true;
  const int c0 = bx.span[0].pixels, c1 = bx.span[1].pixels;
  *nonEdgeCount = c0 + c1;

  std::vector<BoxRecord>& list = bx.lists[0];
  list[0] = {c0, 0, 0.0};
  list[1] = {c1, 1, 0.0};
  return ScoreNewPair(wk, bx, list);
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

// Cuts the box of record `cut` (label L) into the part that keeps L and the
// new box K, writing records 0 and 1 of the next list with their priorities.
// False when the eigen solver failed.
bool CutAndScore(Work& wk, const BoxRecord& cut, int K, Boxes& bx, std::vector<BoxRecord>& next,
                 const RunContext& ctx) {
  const int L = cut.INDEXNO, c = cut.count;
  BoxCache parent = bx.cache[L];
  const double dc = c;
  const Triple mean = {parent.sum[0] / dc, parent.sum[1] / dc, parent.sum[2] / dc};
  if (!parent.hasCov) {
    BoxCovariance(bx.layout, bx.span[L], mean, parent.cov);
    parent.hasCov = true;
  }
  double cov[3][3]; // the solver may change its argument
  for (int r = 0; r < 3; ++r)
    for (int q = 0; q < 3; ++q) cov[r][q] = parent.cov[r][q];
  if (K == kSelectionTraceBox) TraceCovariance(cov, ctx);

  const BoxSpan box = bx.span[L];
  Triple sumKept, sumMoved;
  if (CutBox(bx.layout, box, parent.sum, mean, cov, wk.omh, false, wk.cut, &bx.span[L], &bx.span[K],
             &sumKept, &sumMoved, ctx) != 0)
    return false;
  const int kept = bx.span[L].pixels, moved = bx.span[K].pixels;
  next[0] = {kept, L, 0.0};
  next[1] = {moved, K, 0.0};
  if (IsHalvesTraceBox(K)) TraceHalves(next[0], next[1], ctx);

  bx.cache[L] = BoxCache{};
  bx.cache[L].sum = sumKept, bx.cache[L].hasSum = true;
  bx.cache[K].sum = sumMoved, bx.cache[K].hasSum = true;
  if (kept > 0 && moved > 0) return ScoreNewPair(wk, bx, next);
  // One side is the whole box: the same pixels in the same order give it
  // the box's own statistics and priority; the empty side scores 0.
  BoxRecord& whole = kept > 0 ? next[0] : next[1];
  bx.cache[whole.INDEXNO] = parent;
  whole.priority = cut.priority;
  return true;
}

// The records of the current list other than the one cut, in their order,
// after the two new ones.
void CopyOtherRecords(const std::vector<BoxRecord>& cur, int num, int K,
                      std::vector<BoxRecord>& next) {
  int pos = 2;
  for (int r = 0; r < K; ++r)
    if (r != num) next[pos++] = cur[r];
}

// Every participating pixel gets the label of the box its colour ended in.
void WriteLabels(int n, int ncolours, const uint32_t* id, const Boxes& bx, int irosuu,
                 int16_t* labels) {
  std::vector<int16_t> labelOf(ncolours, kLabelEdge);
  for (int box = 0; box < irosuu; ++box) {
    const BoxSpan& s = bx.span[box];
    for (int k = s.list; k < s.list + s.colours; ++k)
      labelOf[bx.layout.colours[k]] = static_cast<int16_t>(box);
  }
  for (int i = 0; i < n; ++i)
    if (labels[i] != kLabelEdge) labels[i] = labelOf[id[i]];
}

} // namespace

int SplitLoop(int n, const ColourW* colours, int ncolours, const uint32_t* id, int16_t* labels,
              int edgeCount, const double* likeness, int irosuu, int omh, int bun, double pw,
              double pw2, double bai, int edge, BoxRecord* finalList, Triple* boxSums,
              int* nonEdgeCount, uint32_t* room, const RunContext& ctx) {
  Work wk{omh, {bun, edge, pw, pw2, bai}, {}};
  Boxes bx;
  MakeLayout(n, colours, ncolours, id, labels, likeness, wk.pp, room, &bx.layout);
  MakeThresholdRoom(omh, &bx.layout);
  bx.span.assign(irosuu, BoxSpan{});
  bx.cache.resize(irosuu);
  for (std::vector<BoxRecord>& list : bx.lists) list.resize(irosuu);

  if (!FirstCut(wk, n, edgeCount, bx, nonEdgeCount, ctx)) return 1;
  ReportProgress(ctx, ProgressStage::cut, 2, irosuu);

  for (int K = 2; K < irosuu; ++K) {
    const std::vector<BoxRecord>& cur = bx.lists[bx.men];
    std::vector<BoxRecord>& next = bx.lists[1 - bx.men];
    const int num = ChooseBox(cur, K, bun);
    if (K == kSelectionTraceBox) TraceSelection(num, cur[num].INDEXNO, ctx);
    if (!CutAndScore(wk, cur[num], K, bx, next, ctx)) return 1;
    CopyOtherRecords(cur, num, K, next);
    bx.men = 1 - bx.men;
    ReportProgress(ctx, ProgressStage::cut, K + 1, irosuu);
  }

  const std::vector<BoxRecord>& final = bx.lists[bx.men];
  for (int r = 0; r < irosuu; ++r) finalList[r] = final[r];
  for (int box = 0; box < irosuu; ++box) boxSums[box] = bx.cache[box].sum;
  WriteLabels(n, ncolours, id, bx, irosuu, labels);
  return 0;
}
