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
//
// With more than one thread, helpers cut the boxes of highest priority
// ahead of the loop (cut/box_tree.h); the loop takes every cut in its own
// order and prints what the cut printed when it takes it.
#include "cut/split.h"

#include <algorithm>
#include <vector>

#include "common/labels.h"
#include "common/late_release.h"
#include "common/pages.h"
#include "common/parallel.h"
#include "cut/box_cut.h"
#include "cut/box_tree.h"
#include "cut/layout_build.h"
#include "cut/priority.h"

namespace {

// Fixed traces of the program's log on standard error: the cut that makes
// box 41 tells which box it took and that box's covariance, the cuts that
// make boxes 4 and 5 the sizes of both halves.
constexpr int kSelectionTraceBox = 41;
constexpr int kHalvesTraceBoxes[] = {4, 5};

// Pixels per range of the passes over the whole image.
constexpr int64_t kPixelGrain = 1 << 16;

bool IsHalvesTraceBox(int K) {
  for (int box : kHalvesTraceBoxes)
    if (K == box) return true;
  return false;
}

// The boxes made so far, and which node of the tree each box label is.
struct Boxes {
  BoxTree tree;
  std::vector<int> node;           // by label
  std::vector<BoxRecord> lists[2]; // the current list and the one the next cut writes
  int men = 0;                     // which of the two is current
};

// The whole participating set w cut into box 0 (the upper side, here) and
// box 1; writes list 0. False when the eigen solver failed.
bool FirstCut(Boxes& bx, const WholeSet& w, CutScratch& scratch, int* nonEdgeCount,
              const RunContext& ctx) {
  BoxTree& t = bx.tree;
  const CutLayout& L = t.layout;
  const BoxSpan all{0, static_cast<int32_t>(L.run.size()), 0,
                    static_cast<int32_t>(L.colours.size())};
  BoxSpan lower, upper;
  Triple sumLower, sumUpper;
  double cov[3][3];
  BoxCovariance(L, all, w.mean, cov);
  if (CutBox(t.layout, all, w.sum, w.mean, cov, t.omh, true, scratch, &lower, &upper, &sumLower,
             &sumUpper, ctx) != 0)
    return false;
  bx.node[0] = AddNode(&t, upper, sumUpper);
  bx.node[1] = AddNode(&t, lower, sumLower);
  BoxNode &n0 = t.nodes[bx.node[0]], &n1 = t.nodes[bx.node[1]];
  *nonEdgeCount = upper.pixels + lower.pixels;

  std::vector<BoxRecord>& list = bx.lists[0];
  list[0] = {upper.pixels, 0, 0.0};
  list[1] = {lower.pixels, 1, 0.0};
  const BoxSpan spans[2] = {upper, lower};
  BoxCache* caches[2] = {&n0.cache, &n1.cache};
  double* priorities[2] = {&list[0].priority, &list[1].priority};
  if (BoxPriorities(t.layout, spans, 2, t.pp, caches, priorities) != 0) return false;
  n0.priority = list[0].priority;
  n1.priority = list[1].priority;
  OfferNodes(&t, bx.node.data(), 2);
  return true;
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

// Takes the cut of the box of record `cut` (label L) into the part that
// keeps L and the new box K, printing what the cut printed between the
// traces, and writes records 0 and 1 of the next list with their priorities.
// False when the eigen solver failed.
bool TakeAndRecord(Boxes& bx, const BoxRecord& cut, int K, CutScratch& scratch,
                   std::vector<BoxRecord>& next, const RunContext& ctx) {
  const int L = cut.INDEXNO;
  BoxTree& t = bx.tree;
  const BoxNode& n = TakeCut(&t, bx.node[L], scratch);
  if (K == kSelectionTraceBox) TraceCovariance(n.cache.cov, ctx);
  if (ctx.console.write)
    for (const BoxNode::Line& line : n.printed)
      ctx.console.write(ctx.console.user, line.channel, line.text.data(), line.text.size());
  if (n.failed == BoxNode::kAxis) return false;
  const BoxNode &kept = t.nodes[n.lower], &made = t.nodes[n.upper];
  next[0] = {kept.span.pixels, L, 0.0};
  next[1] = {made.span.pixels, K, 0.0};
  if (IsHalvesTraceBox(K)) TraceHalves(next[0], next[1], ctx);
  if (n.failed == BoxNode::kPriority) return false;
  next[0].priority = kept.priority;
  next[1].priority = made.priority;
  bx.node[L] = n.lower;
  bx.node[K] = n.upper;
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
void WriteLabels(int n, const uint32_t* id, const Boxes& bx, int irosuu, int threads,
                 int16_t* labels) {
  const CutLayout& L = bx.tree.layout;
  std::vector<int16_t> labelOf(L.values.size(), kLabelEdge); // by the cut's own numbers
  for (int box = 0; box < irosuu; ++box) {
    const BoxSpan& s = bx.tree.nodes[bx.node[box]].span;
    for (int k = s.list; k < s.list + s.colours; ++k)
      labelOf[L.colours[k]] = static_cast<int16_t>(box);
  }
  // By the image's own numbers, so that a pixel needs one look-up, not two.
  std::vector<int16_t> labelOfImage(L.localOf.size(), kLabelEdge);
  for (size_t c = 0; c < L.localOf.size(); ++c)
    if (L.localOf[c] < labelOf.size()) labelOfImage[c] = labelOf[L.localOf[c]];
  // Without a branch: edge pixels lie scattered among the others.
  ParallelRanges(threads, n, kPixelGrain, [&](int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) {
      const int16_t own = labels[i], box = labelOfImage[id[i]];
      labels[i] = own == kLabelEdge ? own : box;
    }
  });
}

// Gives the pages of the layout's large tables back on the threads: unmapped
// whole on a thread of its own, they held up the next stage's mappings for
// longer than this takes.
void DropLayoutPages(CutLayout* L, int threads) {
  const auto drop = [threads](auto& v) {
    DropPagesOnThreads(v.data(), v.capacity() * sizeof(v[0]), threads);
  };
  drop(L->run), drop(L->products), drop(L->points), drop(L->pts), drop(L->values);
  drop(L->x), drop(L->y), drop(L->z), drop(L->weightScratch);
}

// The cuts after the first, for K = 2 .. irosuu - 1. False when the eigen
// solver failed.
bool CutLoop(Boxes& bx, int irosuu, int bun, CutScratch& scratch, const RunContext& ctx) {
  for (int K = 2; K < irosuu; ++K) {
    const std::vector<BoxRecord>& cur = bx.lists[bx.men];
    std::vector<BoxRecord>& next = bx.lists[1 - bx.men];
    const int num = ChooseBox(cur, K, bun);
    if (K == kSelectionTraceBox) TraceSelection(num, cur[num].INDEXNO, ctx);
    if (!TakeAndRecord(bx, cur[num], K, scratch, next, ctx)) return false;
    CopyOtherRecords(cur, num, K, next);
    bx.men = 1 - bx.men;
    ReportProgress(ctx, ProgressStage::cut, K + 1, irosuu);
  }
  return true;
}

} // namespace

int SplitLoop(int n, const ColourW* colours, int ncolours, const uint32_t* order,
              const uint32_t* id, int16_t* labels, int edgeCount, double* likeness, int irosuu,
              int omh, int bun, double pw, double pw2, double bai, int edge, BoxRecord* finalList,
              Triple* boxSums, int* nonEdgeCount, uint32_t* runScratch, const RunContext& ctx,
              const std::function<void()>& labelsRead) {
  Boxes bx;
  BoxTree& t = bx.tree;
  t.omh = omh;
  t.pp = {bun, edge, pw, pw2, bai};
  const int threads = std::max(1, ctx.threads);
  // The first cut's sum is one long chain of additions: with threads to
  // spare it is added up while the others make the layout.
  WholeSet whole;
  if (threads > 1) {
    ParallelParts(2, 2, [&](int64_t part) {
      if (part == 1)
        WholeSetOfPixels(n, colours, id, labels, edgeCount, &whole);
      else
        MakeLayout(n, colours, ncolours, order, id, labels, likeness, t.pp, runScratch, threads - 1,
                   &t.layout);
    });
  } else {
    MakeLayout(n, colours, ncolours, order, id, labels, likeness, t.pp, runScratch, 1, &t.layout,
               &whole, edgeCount);
    PrepareProgress(ctx, 2);
  }
  if (labelsRead) labelsRead();
  MakeThresholdScratch(omh, &t.layout);
  PrepareProgress(ctx, 3);
  StartTree(&t, irosuu, threads);
  bx.node.assign(irosuu, -1);
  for (std::vector<BoxRecord>& list : bx.lists) list.resize(irosuu);

  // Part 0 is the loop; the others help until it has finished.
  bool ok = true;
  ParallelParts(threads, threads, [&](int64_t part) {
    if (part > 0) return HelpCutting(&t);
    try {
      CutScratch scratch;
      ok = FirstCut(bx, whole, scratch, nonEdgeCount, ctx);
      if (ok) {
        ReportProgress(ctx, ProgressStage::cut, 2, irosuu);
        ok = CutLoop(bx, irosuu, bun, scratch, ctx);
      }
    } catch (...) {
      Finish(&t);
      throw;
    }
    Finish(&t);
  });
  if (!ok) return 1;

  const std::vector<BoxRecord>& final = bx.lists[bx.men];
  for (int r = 0; r < irosuu; ++r) finalList[r] = final[r];
  for (int box = 0; box < irosuu; ++box) boxSums[box] = t.nodes[bx.node[box]].cache.sum;
  if (!labelsRead) WriteLabels(n, id, bx, irosuu, threads, labels);
  DropLayoutPages(&t.layout, threads);
  Discard(ctx, std::move(t.layout));
  return 0;
}
