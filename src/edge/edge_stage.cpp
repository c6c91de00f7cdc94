// The edge stage in one pass over the byte planes. It gives the labels, count
// and edge-likeness of the plane-by-plane route (integer copies, six gradient
// planes, six flag planes, one classifier over them; kept in the tests)
// without any image-sized integer plane:
// each row's gradients are formed from three mirrored source rows and reduced
// at once to one integer measure per pixel.
//
// For byte input every squared gradient and every sum of them is an integer
// below 2^24, so it is exact in single precision and only the classifier's
// square root rounds. That root is monotone, so "root >= T" holds exactly for
// the integers from some first value on: that value, found once by bisection
// over the classifier's own arithmetic, replaces the root in the pixel loop.
#include "edge/edge_stage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "common/labels.h"
#include "common/parallel.h"
#include "edge/mirror.h"

namespace {

// Every threshold scales et by the root of the number of squares it is
// compared with (two for one channel, six for all three), so that a gradient
// of et in every term lies exactly on it; the single-precision modes keep
// their roots in single precision.
constexpr float kSqrt2f = 1.4142135f;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr float kSqrt6f = 2.4494898f;
constexpr double kSqrt6 = 2.449489742783178;
// A Sobel kernel answers a unit step with 4, so its thresholds are 4 times
// those of the differences.
constexpr double kSobelGain = 4.0;
// Scales the Sobel magnitude of all six responses to an edge-likeness: the
// largest of byte input, 1020 in each, becomes 255.
constexpr double kLikenessPerSobel = 0.25;
// Every integer up to 2^24 is exact in single precision; the measures of
// byte input stay below it.
constexpr int kExactFloatLimit = 1 << 24;
// Pixels a part of the rows shared out between threads: the stage is the
// first to write the labels.
constexpr int64_t kPixelsPerPart = FirstTouchGrain(sizeof(int16_t));

// The rows above, at and below the current row in one channel (mirrored).
struct Rows {
  const uint8_t* above;
  const uint8_t* at;
  const uint8_t* below;
};

// What a mode compares with its threshold, per pixel.
enum class Measure {
  kMaxDiff,         // largest of the six differences
  kMaxDiffSquares,  // largest channel H*H + V*V of the differences
  kSumDiffSquares,  // sum of the six squared differences
  kMaxSobelSquares, // largest channel H*H + V*V of the Sobel responses
  kSumSobelSquares, // sum of the six squared Sobel responses
};

inline void Differences(const Rows& p, int l, int x, int r, int& h, int& v) {
  h = std::abs(p.at[r] - p.at[l]);
  v = std::abs(p.above[x] - p.below[x]);
}

inline void Sobel(const Rows& p, int l, int x, int r, int& h, int& v) {
  h = (p.above[r] - p.above[l]) + 2 * (p.at[r] - p.at[l]) + (p.below[r] - p.below[l]);
  v = (p.below[l] + 2 * p.below[x] + p.below[r]) - (p.above[l] + 2 * p.above[x] + p.above[r]);
}

template <Measure M>
inline int PixelMeasure(const Rows* ch, int l, int x, int r) {
  constexpr bool kSobel = M == Measure::kMaxSobelSquares || M == Measure::kSumSobelSquares;
  int result = 0;
  for (int c = 0; c < 3; ++c) {
    int h, v;
    if constexpr (kSobel)
      Sobel(ch[c], l, x, r, h, v);
    else
      Differences(ch[c], l, x, r, h, v);
    int m;
    if constexpr (M == Measure::kMaxDiff)
      m = h > v ? h : v;
    else
      m = h * h + v * v;
    if constexpr (M == Measure::kSumDiffSquares || M == Measure::kSumSobelSquares)
      result += m;
    else
      result = m > result ? m : result;
  }
  return result;
}

// Measures of one row; the interior loop has no border logic.
template <Measure M>
void RowMeasures(const Rows* ch, int hsize, int* out) {
  out[0] = PixelMeasure<M>(ch, Mirror(-1, hsize), 0, Mirror(1, hsize));
  for (int x = 1; x < hsize - 1; ++x) out[x] = PixelMeasure<M>(ch, x - 1, x, x + 1);
  if (hsize > 1) out[hsize - 1] = PixelMeasure<M>(ch, hsize - 2, hsize - 1, Mirror(hsize, hsize));
}

// Calls row(ch, y, m) for every row with the channels' mirrored row
// pointers and a row of scratch measures; rows are independent, shared out
// in runs on `threads` threads, and every run's index is passed to row too.
template <typename RowFn>
void ForEachRow(int hsize, int vsize, const uint8_t* const* planes, int threads, RowFn row) {
  const int64_t rowsPerPart = std::max<int64_t>(1, kPixelsPerPart / hsize);
  ParallelRanges(threads, vsize, rowsPerPart, [&](int64_t first, int64_t last) {
    std::vector<int> m(hsize);
    for (int64_t y = first; y < last; ++y) {
      const size_t above = static_cast<size_t>(Mirror(static_cast<int>(y) - 1, vsize)) * hsize;
      const size_t at = static_cast<size_t>(y) * hsize;
      const size_t below = static_cast<size_t>(Mirror(static_cast<int>(y) + 1, vsize)) * hsize;
      Rows ch[3];
      for (int c = 0; c < 3; ++c) ch[c] = {planes[c] + above, planes[c] + at, planes[c] + below};
      row(ch, at, m.data(), first / rowsPerPart);
    }
  });
}

// Labels every pixel by measure >= threshold; returns the edge count.
template <Measure M>
int Classify(int hsize, int vsize, const uint8_t* const* planes, int threshold, int16_t* labels,
             int threads) {
  const int64_t rowsPerPart = std::max<int64_t>(1, kPixelsPerPart / hsize);
  std::vector<int> counts(RangeCount(vsize, rowsPerPart), 0);
  ForEachRow(hsize, vsize, planes, threads, [&](const Rows* ch, size_t at, int* m, int64_t part) {
    RowMeasures<M>(ch, hsize, m);
    int16_t* out = labels + at;
    int count = 0;
    for (int x = 0; x < hsize; ++x) {
      const bool edge = m[x] >= threshold;
      out[x] = edge ? kLabelEdge : kLabelKept;
      count += edge;
    }
    counts[part] += count;
  });
  int count = 0;
  for (int c : counts) count += c;
  return count;
}

void Likeness(int hsize, int vsize, const uint8_t* const* planes, int16_t* labels, double* likeness,
              int threads) {
  ForEachRow(hsize, vsize, planes, threads, [&](const Rows* ch, size_t at, int* m, int64_t) {
    RowMeasures<Measure::kSumSobelSquares>(ch, hsize, m);
    for (int x = 0; x < hsize; ++x) {
      labels[at + x] = kLabelKept;
      likeness[at + x] = std::sqrt(static_cast<double>(m[x])) * kLikenessPerSobel / kSqrt6;
    }
  });
}

// Smallest integer s in [0, 2^24] for which is_edge(s) holds, or 2^24 + 1
// when none does (beyond every measure of byte input). is_edge must be
// monotone; s is exact in single precision throughout the range.
template <typename Pred>
int FirstEdgeMeasure(Pred is_edge) {
  int lo = 0, hi = kExactFloatLimit + 1;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (is_edge(static_cast<float>(mid)))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

} // namespace

int EdgeDetect(int hsize, int vsize, const uint8_t* R, const uint8_t* G, const uint8_t* B, int edge,
               int et, int16_t* labels, double* likeness, int threads) {
  if (hsize <= 0 || vsize <= 0) return 0;
  const uint8_t* const planes[3] = {R, G, B};
  switch (static_cast<unsigned>(edge)) {
    case 0: {
      const float t = static_cast<float>(et) * kSqrt2f;
      const int s0 = FirstEdgeMeasure([t](float s) { return std::sqrt(s) >= t; });
      return Classify<Measure::kMaxDiffSquares>(hsize, vsize, planes, s0, labels, threads);
    }
    case 1:
    case 2: // a flag is exactly "difference >= et"
      return Classify<Measure::kMaxDiff>(hsize, vsize, planes, et, labels, threads);
    case 3: {
      const double t = (static_cast<double>(et) * kSobelGain) * kSqrt2;
      const int s0 =
          FirstEdgeMeasure([t](float s) { return static_cast<double>(std::sqrt(s)) >= t; });
      return Classify<Measure::kMaxSobelSquares>(hsize, vsize, planes, s0, labels, threads);
    }
    case 4: Likeness(hsize, vsize, planes, labels, likeness, threads); return 0;
    case 5: {
      const double t = (static_cast<double>(et) * kSobelGain) * kSqrt6;
      const int s0 =
          FirstEdgeMeasure([t](float s) { return static_cast<double>(std::sqrt(s)) >= t; });
      return Classify<Measure::kSumSobelSquares>(hsize, vsize, planes, s0, labels, threads);
    }
    case 6: {
      const float t = static_cast<float>(et) * kSqrt6f;
      const int s0 = FirstEdgeMeasure([t](float s) { return std::sqrt(s) >= t; });
      return Classify<Measure::kSumDiffSquares>(hsize, vsize, planes, s0, labels, threads);
    }
    default: return 0;
  }
}
