// K-means refinement of the working palette.
#include "map/kmeans.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <ctime>
#include <vector>

#include "common/crand.h"
#include "common/labels.h"
#include "common/numeric.h"
#include "common/parallel.h"
#include "common/time_text.h"
#include "map/palette_search.h"

namespace {

// Colours and pixels a part of the parallel passes.
constexpr int64_t kColourGrain = 1 << 12;
constexpr int64_t kPixelGrain = 1 << 14;

// A random centre component in [0, scale*256) for one axis. The draw is
// made whatever the modulus, so the sequence of draws never shifts; a
// modulus of 0 gives 0. The modulus is scale*256 truncated and saturated to
// 32 bits, and the remainder of a negative modulus follows C++ (the sign of
// the non-negative draw), so it lies in [0, |modulus|).
double RandomComponent(double scale, CRand& random) {
  const int draw = random.Next();
  const int32_t m = TruncToInt32(scale * 256);
  return m == 0 ? 0.0 : static_cast<double>(draw % m);
}

// Sums of the working values of the pixels (not kLabelEdge) of every entry
// marked in `stale`, each in pixel order; the other sums are left as they
// are. A pixel's entry is that of its colour, entryOf[id[p]]. The entries
// are shared out in runs of about equal pixel counts (count[j] pixels for
// entry j), one run a part, so that every sum is added by one thread in the
// order of a single pass.
void AddInPixelOrder(int n, const ColourW* colours, const uint32_t* id, const int16_t* labels,
                     const int32_t* entryOf, int K, const int* count, const uint8_t* stale,
                     double* sum1, double* sum2, double* sum3, int threads) {
  int64_t total = 0;
  int staleEntries = 0;
  for (int j = 0; j < K; ++j)
    if (stale[j]) {
      sum1[j] = sum2[j] = sum3[j] = 0.0;
      total += count[j];
      ++staleEntries;
    }
  if (total == 0) return;
  const int parts = std::clamp(threads, 1, staleEntries);
  std::vector<int> first(parts + 1, K);
  first[0] = 0;
  int64_t seen = 0;
  for (int j = 0, part = 1; j < K && part < parts; ++j) {
    if (stale[j]) seen += count[j];
    if (seen * parts >= total * part) first[part++] = j + 1;
  }
  auto add = [colours, entryOf, sum1, sum2, sum3](uint32_t colour) {
    const int32_t j = entryOf[colour];
    const ColourW& w = colours[colour];
    sum1[j] += w.w1;
    sum2[j] += w.w2;
    sum3[j] += w.w3;
  };
  if (parts == 1) {
    for (int p = 0; p < n; ++p)
      if (labels[p] != kLabelEdge && stale[entryOf[id[p]]]) add(id[p]);
    return;
  }
  // Every range of pixels first lists, in pixel order, the colours of its
  // pixels of each part; each part then takes its lists range after range,
  // reading nothing of the pixels again.
  std::vector<int> partOf(K, -1);
  for (int part = 0; part < parts; ++part)
    for (int j = first[part]; j < first[part + 1]; ++j)
      if (stale[j]) partOf[j] = part;
  const int64_t ranges = RangeCount(n, kPixelGrain);
  std::vector<std::vector<uint32_t>> lists(static_cast<size_t>(ranges) * parts);
  ParallelParts(threads, ranges, [&, labels, id, entryOf](int64_t range) {
    const IndexRange r = RangeOf(n, kPixelGrain, range);
    std::vector<uint32_t>* mine = lists.data() + range * parts;
    for (int64_t p = r.begin; p < r.end; ++p) {
      if (labels[p] == kLabelEdge) continue;
      const int part = partOf[entryOf[id[p]]];
      if (part >= 0) mine[part].push_back(id[p]);
    }
  });
  ParallelParts(parts, parts, [&](int64_t part) {
    for (int64_t range = 0; range < ranges; ++range)
      for (uint32_t colour : lists[range * parts + part]) add(colour);
  });
}

bool SameIntegerParts(int K, const double* a, const double* b) {
  for (int j = 0; j < K; ++j)
    if (TruncToInt32(a[j]) != TruncToInt32(b[j])) return false;
  return true;
}

} // namespace

void KMeans(int n, const ColourW* colours, int ncolours, const uint32_t* id, const int16_t* labels,
            int K, double* W1pal, double* W2pal, double* W3pal, int32_t* index, double r, double g,
            double b, char* startText, char* endText, const RunContext& ctx) {
  TimeText(time(nullptr), startText);
  const int k = K > 0 ? K : 0;
  std::vector<double> sum1(k), sum2(k), sum3(k), new1(k), new2(k), new3(k);
  std::vector<int> count(k);
  PaletteSearch search;
  // The run's own generator, in the state of a process that never seeded
  // rand(): every run draws the same centres, whatever else runs beside it.
  CRand random;

  // A pixel's entry depends on its colour alone: colours are assigned, and
  // an entry's count is the number of pixels of its colours.
  std::vector<int32_t> assigned(ncolours, -1);
  std::vector<int32_t> pixelsOf(ncolours, 0);
  // An entry whose pixels are those of the iteration before has the same
  // sums, added in the same order: only entries that gained or lost a colour
  // are summed again.
  std::vector<uint8_t> stale(k, 1);
  std::vector<int32_t> before;
  ParallelRanges(ctx.threads, n, kPixelGrain, [&](int64_t begin, int64_t end) {
    for (int64_t p = begin; p < end; ++p)
      if (labels[p] != kLabelEdge)
        std::atomic_ref<int32_t>(pixelsOf[id[p]]).fetch_add(1, std::memory_order_relaxed);
  });

  int iter = 0;
  for (;;) {
    ++iter;
    Print(ctx.console, Channel::err, "%d iter\n", iter);
    ReportProgress(ctx, ProgressStage::kmeans, iter, kKMeansMaxIterations);

    if (k > 0) {
      before = assigned;
      BuildPaletteSearch(&search, k, W1pal, W2pal, W3pal, ncolours, ctx.threads);
      // A colour's entry of the iteration before is the likeliest answer.
      ParallelRanges(ctx.threads, ncolours, kColourGrain, [&](int64_t begin, int64_t end) {
        for (int64_t c = begin; c < end; ++c)
          if (pixelsOf[c] > 0)
            assigned[c] = NearestEntry(search, colours[c].w1, colours[c].w2, colours[c].w3, DBL_MAX,
                                       0, assigned[c]);
      });
    }
    std::fill(count.begin(), count.end(), 0);
    for (int c = 0; c < ncolours; ++c) {
      if (pixelsOf[c] == 0 || k == 0) continue;
      count[assigned[c]] += pixelsOf[c];
      if (assigned[c] != before[c]) {
        stale[assigned[c]] = 1;
        if (before[c] >= 0) stale[before[c]] = 1;
      }
    }
    AddInPixelOrder(n, colours, id, labels, assigned.data(), k, count.data(), stale.data(),
                    sum1.data(), sum2.data(), sum3.data(), ctx.threads);
    std::fill(stale.begin(), stale.end(), 0);

    for (int j = 0; j < k; ++j) {
      if (count[j] > 0) {
        new1[j] = sum1[j] / count[j];
        new2[j] = sum2[j] / count[j];
        new3[j] = sum3[j] / count[j];
      } else {
        new1[j] = RandomComponent(g, random);
        new2[j] = RandomComponent(b, random);
        new3[j] = RandomComponent(r, random);
        Print(ctx.console, Channel::out, "RAND de dasita palette = %f %f %f\n", new1[j], new2[j],
              new3[j]);
      }
    }

    if (SameIntegerParts(k, new1.data(), W1pal) && SameIntegerParts(k, new2.data(), W2pal) &&
        SameIntegerParts(k, new3.data(), W3pal))
      break;
    // An entry that stays empty is drawn anew every time and could keep the
    // test failing forever; the limit ends the loop as if it had passed.
    if (iter >= kKMeansMaxIterations) {
      Print(ctx.console, Channel::err,
            "quorvane: k-means stopped after %d iterations without settling\n",
            kKMeansMaxIterations);
      break;
    }
    std::copy(new1.begin(), new1.end(), W1pal);
    std::copy(new2.begin(), new2.end(), W2pal);
    std::copy(new3.begin(), new3.end(), W3pal);
  }
  // The pixels take the entries of the last assignment.
  if (k > 0)
    ParallelRanges(ctx.threads, n, kPixelGrain, [&](int64_t begin, int64_t end) {
      for (int64_t p = begin; p < end; ++p)
        if (labels[p] != kLabelEdge) index[p] = assigned[id[p]];
    });
  Print(ctx.console, Channel::err, "%d iter\n", iter);
  TimeText(time(nullptr), endText);
}
