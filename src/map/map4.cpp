#include "map/map4.h"

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <thread>

#include "common/numeric.h"
#include "common/parallel.h"
#include "common/time_text.h"
#include "map/kernels.h"
#include "map/kmeans.h"

namespace {

constexpr int kProgressRows = 16;
// Pixels a row of the diffusion does between two signs to the row below,
// and the columns a thread needs to be worth its waiting.
constexpr int kBlock = 64;
constexpr int kColumnsPerThread = 256;
// Rows a thread of the diffusion takes together.
constexpr int kBandRows = 4;

double Distance3(const Quad& p, const Quad& q) {
  const double d0 = p[0] - q[0], d1 = p[1] - q[1], d2 = p[2] - q[2];
  return (d0 * d0 + d1 * d1) + d2 * d2;
}

// Entries a pixel may take, ordered by their first coordinate, so that a
// search can start where the pixel lies on that axis and stop once that
// axis alone is farther than the best: a distance is its first term plus
// terms that are not negative, so it is never below that term. Ties go to
// the lowest index, as a plain scan in index order gives them.
class SortedEntries {
 public:
  SortedEntries() = default;
  SortedEntries(const Palette4& pal, const std::vector<int>& list) {
    std::vector<int> order = list;
    std::stable_sort(order.begin(), order.end(),
                     [&pal](int a, int b) { return pal.point[a][0] < pal.point[b][0]; });
    for (int j : order) {
      index_.push_back(j);
      point_.push_back(pal.point[j]);
      first_.push_back(pal.point[j][0]);
    }
  }

  // Nearest by Distance4, or by Distance3 when `three` (opaque pixels).
  // *hint, when not null, is the place of an entry to measure first (a
  // neighbour's answer: a close bound that ends the walk sooner, which
  // changes nothing of the answer); it receives the place of the answer.
  int Nearest(const Quad& v, bool three, int* hint = nullptr) const {
    const size_t m = index_.size();
    if (m == 0) return 0;
    size_t hi = size_t(std::lower_bound(first_.begin(), first_.end(), v[0]) - first_.begin());
    size_t lo = hi; // entries [0, lo) below, [hi, m) above are still to visit
    double best = DBL_MAX;
    size_t at = hi < m ? hi : m - 1;
    if (hint && *hint >= 0 && size_t(*hint) < m) {
      at = size_t(*hint);
      best = three ? Distance3(v, point_[at]) : Distance4(v, point_[at]);
    }
    int chosen = index_[at];
    bool below = lo > 0, above = hi < m;
    while (below || above) {
      // The nearer side on the first axis goes next.
      bool down = below;
      if (below && above) down = v[0] - first_[lo - 1] < first_[hi] - v[0];
      const size_t k = down ? --lo : hi++;
      const double d0 = v[0] - first_[k];
      if (d0 * d0 > best) {
        (down ? below : above) = false;
        continue;
      }
      const double d = three ? Distance3(v, point_[k]) : Distance4(v, point_[k]);
      if (d < best || (d == best && index_[k] < chosen)) best = d, chosen = index_[k], at = k;
      if (down)
        below = lo > 0;
      else
        above = hi < m;
    }
    if (hint) *hint = int(at);
    return chosen;
  }

 private:
  std::vector<int> index_;
  std::vector<Quad> point_;
  std::vector<double> first_;
};

// The entries a pixel of each class may take.
struct Candidates {
  SortedEntries of[3];
  int transparent = 0;
};

Candidates MakeCandidates(const Palette4& pal) {
  std::vector<int> list[3];
  const int K = int(pal.point.size());
  for (int j = 0; j < K; ++j) {
    // An entry no box filled takes no pixel; the transparent one takes faint ones too.
    if (pal.alpha[j] == 0 && j != pal.transparent) continue;
    if (pal.alpha[j] == 255) list[int(AlphaClass::opaque)].push_back(j);
    list[int(AlphaClass::translucent)].push_back(j);
  }
  if (list[int(AlphaClass::opaque)].empty()) list[int(AlphaClass::opaque)] = list[1];
  Candidates c;
  for (int k : {1, 2}) c.of[k] = SortedEntries(pal, list[k]);
  c.transparent = pal.transparent >= 0 ? pal.transparent : 0;
  return c;
}

int NearestOf(const Quad& v, AlphaClass cls, const Candidates& cand, int* hint = nullptr) {
  if (cls == AlphaClass::transparent) return cand.transparent;
  return cand.of[int(cls)].Nearest(v, cls == AlphaClass::opaque, hint);
}

} // namespace

void KMeans4(int ncolours, const Quad* points, const int64_t* count, const uint8_t* opaque, int K,
             const uint8_t* group, Quad* point, char* startText, char* endText,
             const RunContext& ctx) {
  TimeText(std::time(nullptr), startText);
  std::vector<int> joins[2];
  for (int j = 0; j < K; ++j) {
    if (group[j] & 1) joins[1].push_back(j);
    if (group[j] & 2) joins[0].push_back(j);
  }
  std::vector<int32_t> entryOf(size_t(ncolours), -1);
  std::vector<Quad> next(static_cast<size_t>(K));
  std::vector<double> weight(static_cast<size_t>(K));
  int iteration = 0;
  while (true) {
    ++iteration;
    Print(ctx.console, Channel::err, "%d iter\n", iteration);
    ReportProgress(ctx, ProgressStage::kmeans, iteration, kKMeansMaxIterations);
    Palette4 current;
    current.point.assign(point, point + K);
    const SortedEntries search[2] = {SortedEntries(current, joins[0]),
                                     SortedEntries(current, joins[1])};
    for (int c = 0; c < ncolours; ++c) {
      if (count[c] == 0) continue;
      const int side = opaque[c] ? 1 : 0;
      entryOf[size_t(c)] = joins[side].empty() ? -1 : search[side].Nearest(points[c], false);
    }
    std::fill(next.begin(), next.end(), Quad{0, 0, 0, 0});
    std::fill(weight.begin(), weight.end(), 0.0);
    for (int c = 0; c < ncolours; ++c) {
      const int j = entryOf[size_t(c)];
      if (count[c] == 0 || j < 0) continue;
      const double w = double(count[c]);
      for (int k = 0; k < 4; ++k) next[size_t(j)][k] += w * points[c][k];
      weight[size_t(j)] += w;
    }
    for (int j = 0; j < K; ++j) {
      if (weight[size_t(j)] > 0)
        for (int k = 0; k < 4; ++k) next[size_t(j)][k] /= weight[size_t(j)];
      else
        next[size_t(j)] = point[j];
    }
    bool same = true;
    for (int k = 0; k < 4 && same; ++k)
      for (int j = 0; j < K && same; ++j)
        same = TruncToInt32(next[size_t(j)][k]) == TruncToInt32(point[j][k]);
    if (same || iteration >= kKMeansMaxIterations) break;
    std::copy(next.begin(), next.end(), point);
  }
  Print(ctx.console, Channel::err, "%d iter\n", iteration);
  TimeText(std::time(nullptr), endText);
}

void Nearest4(int ncolours, const Quad* points, const AlphaClass* cls, const Palette4& pal,
              int32_t* entryOf) {
  const Candidates cand = MakeCandidates(pal);
  for (int c = 0; c < ncolours; ++c) entryOf[c] = NearestOf(points[c], cls[c], cand);
}

void Diffusion4(int hsize, int vsize, int dither, double per, const Quad* points,
                const AlphaClass* cls, const uint32_t* id, const Palette4& pal, int32_t* index,
                const RunContext& ctx) {
  const Kernel& k = kKernels[dither >= 0 && dither <= 3 ? dither : 4];
  const Candidates cand = MakeCandidates(pal);
  const double q = double(k.divisor) / (per + kStrengthGuard);
  const size_t width = size_t(hsize) + 2 * size_t(k.margin);
  // Rows run on threads as a wavefront, each far enough behind the row
  // above that every cell receives its errors in the order of a raster scan
  // (all of the rows above before any of its own row's), and no two threads
  // add to one cell at once: a row's pixel x waits until the row above has
  // passed every pixel that adds to the cells x - margin .. x + margin. A
  // part is a band of rows that one thread takes block by block, each row
  // that far behind the one above, so that threads wait for each other once
  // a band rather than once a row.
  const int lag = 2 * k.margin + 1;
  const int64_t parts = (int64_t(vsize) + kBandRows - 1) / kBandRows;
  const int threads = int(std::clamp<int64_t>(std::min(ctx.threads, hsize / kColumnsPerThread), 1,
                                              std::max<int64_t>(parts, 1)));
  // A ring of error rows: each row's own and those below it that it adds
  // to, for every band in flight and the one after.
  const int slots = (threads + 1) * kBandRows + k.rows;
  std::vector<Quad> ring(size_t(slots) * width, Quad{0, 0, 0, 0});
  const auto row_of = [&](int y) { return &ring[size_t(y % slots) * width]; };
  Wavefront wave;
  WavefrontStart(&wave, hsize, threads);
  const std::thread::id caller = std::this_thread::get_id();
  int64_t reported = 0;
  const auto diffuse = [&](int y, int from, int to, int* hint) {
    Quad* below[3] = {row_of(y), row_of(y + 1), row_of(y + 2)};
    for (int x = from; x < to; ++x) {
      const size_t i = size_t(y) * size_t(hsize) + size_t(x);
      const uint32_t c = id[i];
      const AlphaClass pc = cls[c];
      if (pc == AlphaClass::transparent) {
        // Takes no error and passes none on.
        index[i] = cand.transparent;
        continue;
      }
      const Quad& e = below[0][size_t(x) + size_t(k.margin)];
      Quad v;
      for (int j = 0; j < 4; ++j) v[j] = points[c][j] + e[j] / q;
      const int chosen = NearestOf(v, pc, cand, &hint[int(pc)]);
      index[i] = chosen;
      Quad err;
      for (int j = 0; j < 4; ++j) err[j] = v[j] - pal.point[size_t(chosen)][j];
      // An opaque pixel is exactly opaque: it has no alpha error to pass on.
      if (pc == AlphaClass::opaque) err[3] = 0;
      for (int n = 0; n < k.cells; ++n) {
        const KernelCell& cell = k.cell[n];
        Quad& at = below[cell.dy][size_t(x + cell.dx + k.margin)];
        for (int j = 0; j < 4; ++j) at[j] += cell.weight * err[j];
      }
    }
  };
  ParallelParts(threads, parts, [&](int64_t part) {
    try {
      const int y0 = int(part) * kBandRows;
      const int count = std::min(kBandRows, vsize - y0);
      // The farthest row each row adds to is first added to by it: its slot
      // is cleared once the row that last used it has finished.
      for (int r = 0; r < count; ++r) {
        const int last = y0 + r + k.rows - 1;
        if (last < slots) continue;
        if (!WavefrontWait(&wave, (last - slots) / kBandRows, hsize)) return;
        std::fill_n(row_of(last), width, Quad{0, 0, 0, 0});
      }
      int hint[kBandRows][3];
      for (auto& h : hint) h[0] = h[1] = h[2] = -1; // per class, the place of the last answer
      const int skew = (count - 1) * lag;
      for (int x0 = 0; x0 - skew < hsize; x0 += kBlock) {
        const int x1 = x0 + kBlock;
        if (x0 < hsize && !WavefrontWait(&wave, part - 1, std::min(hsize, x1 - 1 + lag))) return;
        for (int r = 0; r < count; ++r)
          diffuse(y0 + r, std::clamp(x0 - r * lag, 0, hsize), std::clamp(x1 - r * lag, 0, hsize),
                  hint[r]);
        WavefrontPublish(&wave, part, std::clamp(x1 - skew, 0, hsize));
      }
      if (std::this_thread::get_id() == caller && y0 + count - reported >= kProgressRows) {
        reported = y0 + count;
        ReportProgress(ctx, ProgressStage::diffusion, reported, vsize);
      }
    } catch (...) {
      WavefrontStop(&wave);
      throw;
    }
  });
  if (reported != vsize) ReportProgress(ctx, ProgressStage::diffusion, vsize, vsize);
}
