// Making the cut layout from the image's colour numbers and labels, and the
// statistics of the whole participating set that the first cut starts from.
#include "cut/layout_build.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "common/labels.h"
#include "common/parallel.h"

namespace {

// Pixels per range of the passes over the whole image: the second is the
// first to write the run.
constexpr int64_t kPixelGrain = FirstTouchGrain(sizeof(uint32_t));

// The mean over n - edgeCount pixels of the sum.
Triple MeanOf(const Triple& S, int n, int edgeCount) {
  const double m0 = n - edgeCount;
  return {S[0] / m0, S[1] / m0, S[2] / m0};
}

} // namespace

// Pixels ahead of the one being added whose colour's values are asked for.
constexpr int kSumAhead = 32;

void MakeLayout(int n, const ColourW* colours, int ncolours, const uint32_t* order,
                const uint32_t* id, const int16_t* labels, double* likeness,
                const PriorityParams& pp, uint32_t* scratch, int threads, CutLayout* L,
                WholeSet* whole, int edgeCount) {
  std::vector<uint32_t> count(ncolours, 0);
  // Counts by consecutive ranges of pixels: with several threads each counts
  // its own share of the ranges when the counters of all take little scratch
  // (threads adding to shared counters of a photograph's common colours would
  // fight over them), else into the shared counters, which with that many
  // colours are rarely met twice at once. Integer sums: the same whatever adds.
  const int64_t ranges = RangeCount(n, kPixelGrain);
  std::vector<int> taking(ranges, 0); // participating pixels per range
  auto countRanges = [&](int64_t from, int64_t to, uint32_t* counts, bool shared) {
    for (int64_t r = from; r < to; ++r) {
      const IndexRange range = RangeOf(n, kPixelGrain, r);
      // Without branches: edge pixels lie scattered among the others. The
      // range's count is local, else every add would wait for the last.
      int taken = 0;
      if (shared) {
        for (int64_t i = range.begin; i < range.end; ++i) {
          if (labels[i] == kLabelEdge) continue;
          std::atomic_ref<uint32_t>(counts[id[i]]).fetch_add(1, std::memory_order_relaxed);
          ++taken;
        }
      } else {
        for (int64_t i = range.begin; i < range.end; ++i) {
          const int keep = labels[i] != kLabelEdge;
          counts[id[i]] += keep;
          taken += keep;
        }
      }
      taking[r] = taken;
    }
  };
  if (threads == 1) {
    countRanges(0, ranges, count.data(), false);
  } else if (uint64_t(ncolours) * threads * sizeof(uint32_t) <= uint64_t(std::max(n, 1 << 22))) {
    std::vector<std::vector<uint32_t>> counts(threads);
    ParallelParts(threads, threads, [&](int64_t part) {
      counts[part].assign(ncolours, 0);
      countRanges(ranges * part / threads, ranges * (part + 1) / threads, counts[part].data(),
                  false);
    });
    for (const std::vector<uint32_t>& c : counts)
      for (int k = 0; k < ncolours; ++k) count[k] += c[k];
  } else {
    ParallelParts(threads, ranges, [&](int64_t r) { countRanges(r, r + 1, count.data(), true); });
  }
  std::vector<int> start(ranges + 1, 0);
  for (int64_t r = 0; r < ranges; ++r) start[r + 1] = start[r] + taking[r];
  const int m = start[ranges];

  // The cut's own numbers of the participating colours, in the given order:
  // colours close in colour space then sit close in the cut's tables.
  constexpr uint32_t kAbsent = 0xFFFFFFFFu;
  std::vector<uint32_t> byOrder(ncolours, kAbsent);
  size_t taken = 0;
  for (int c = 0; c < ncolours; ++c)
    if (count[c] > 0) byOrder[order ? order[c] : c] = static_cast<uint32_t>(c), ++taken;
  L->localOf.assign(ncolours, kAbsent);
  L->values.reserve(taken);
  L->count.reserve(taken);
  for (uint32_t c : byOrder) {
    if (c == kAbsent) continue;
    L->localOf[c] = static_cast<uint32_t>(L->values.size());
    L->values.push_back(colours[c]);
    L->count.push_back(count[c]);
  }
  L->w = L->values.data();
  const size_t d = L->values.size();
  L->colours.resize(d);
  for (size_t k = 0; k < d; ++k) L->colours[k] = static_cast<uint32_t>(k);
  L->side.resize(d);
  L->mark.resize(d);
  if (pp.bun == 1 && 0.5 * pp.pw != 1 && 0.5 * pp.pw != 0) L->term.resize(d);
  L->spare.resize(d);
  L->x.resize(d);
  L->pixelsAt.resize(d);
  L->run.resize(m);
  L->runScratch = scratch;
  // A table of a cache line a colour pays where colours have many pixels,
  // and then takes little scratch beside the pixels.
  if (m >= kProductsPixelsPerColour * int64_t(d)) L->products.resize(d);
  if (whole && threads == 1) {
    // The whole set's sum rides along with the run, its chain of additions
    // hidden in a pass that waits on memory anyway: the terms of
    // WholeSetOfPixels, in its order.
    uint32_t* const run = L->run.data();
    const uint32_t* const localOf = L->localOf.data();
    SumAccumulator sum;
    uint32_t sink;
    for (int i = 0, j = 0; i < n; ++i) {
      if (i + kSumAhead < n) __builtin_prefetch(&colours[id[i + kSumAhead]]);
      const bool keep = labels[i] != kLabelEdge;
      const ColourW& c = colours[id[i]];
      *(keep ? run + j : &sink) = localOf[id[i]];
      j += keep;
      sum.Add(keep ? c.w1 : 0.0, keep ? c.w2 : 0.0, keep ? c.w3 : 0.0);
    }
    whole->sum = sum.Sum();
    whole->mean = MeanOf(whole->sum, n, edgeCount);
  } else {
    ParallelParts(threads, ranges, [&](int64_t r) {
      const IndexRange range = RangeOf(n, kPixelGrain, r);
      // Without branches: an edge pixel's entry goes to a sink.
      uint32_t* const run = L->run.data();
      const uint32_t* const localOf = L->localOf.data();
      uint32_t sink;
      int j = start[r];
      for (int64_t i = range.begin; i < range.end; ++i) {
        const bool keep = labels[i] != kLabelEdge;
        *(keep ? run + j : &sink) = localOf[id[i]];
        j += keep;
      }
    });
    if (whole) WholeSetOfRun(*L, n, edgeCount, whole);
  }
  if (WeighsPixels(pp)) {
    // In place and in order: a pixel's place in the run is never after its
    // place in the image.
    for (int i = 0, j = 0; i < n; ++i)
      if (labels[i] != kLabelEdge) likeness[j++] = PixelWeight(likeness[i], pp);
    L->weight = likeness;
    L->weightScratch.resize(m);
  }
}

void WholeSetOfPixels(int n, const ColourW* colours, const uint32_t* id, const int16_t* labels,
                      int edgeCount, WholeSet* w) {
  SumAccumulator sum;
  for (int i = 0; i < n; ++i) {
    // The sum waits on each colour's values: asked for well ahead, they are
    // there when their pixel comes.
    if (i + kSumAhead < n) __builtin_prefetch(&colours[id[i + kSumAhead]]);
    // Without a branch, edge pixels lying scattered among the others: theirs
    // add +0.0, which leaves every bit of a sum that started at +0.0.
    const bool keep = labels[i] != kLabelEdge;
    const ColourW& c = colours[id[i]];
    sum.Add(keep ? c.w1 : 0.0, keep ? c.w2 : 0.0, keep ? c.w3 : 0.0);
  }
  w->sum = sum.Sum();
  w->mean = MeanOf(w->sum, n, edgeCount);
}

void WholeSetOfRun(const CutLayout& L, int n, int edgeCount, WholeSet* w) {
  SumAccumulator sum;
  const size_t m = L.run.size();
  for (size_t j = 0; j < m; ++j) {
    if (j + kSumAhead < m) __builtin_prefetch(&L.w[L.run[j + kSumAhead]]);
    sum.AddAt(&L.w[L.run[j]].w1);
  }
  w->sum = sum.Sum();
  w->mean = MeanOf(w->sum, n, edgeCount);
}

void MakeThresholdScratch(int omh, CutLayout* L) {
  const size_t d = L->colours.size();
  if (omh == 0 || omh == 1) L->rounded.resize(d);
  if (omh == 3 || omh == 4) L->pts.resize(2 * d);
  if (omh == 4) L->y.resize(d), L->z.resize(d), L->points.resize(d);
}
