// Stable sort of colours by projection: a spread over more buckets than
// points, the crowded buckets sorted the same way, then one insertion pass
// that puts the few points sharing a bucket in order. The bucket of a value
// never decreases with it, so spreading in input order and sorting every
// bucket stably gives the order of one stable sort.
#include "cut/projection_sort.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Runs this short are sorted by insertion.
constexpr size_t kInsertionSortMax = 32;
// Buckets per point of a spread: most buckets then hold no point or one, so
// that a point is rarely out of order after the spread.
constexpr size_t kBucketsPerPoint = 4;
// Bucket limit of a nested spread: its end table lives on the stack.
constexpr size_t kMaxBuckets = 4096;
// Bucket limit of the first spread, which reads straight from the input.
constexpr size_t kTopBuckets = 65536;

// Stable insertion sort. On points spread over buckets by a monotone bucket
// function it moves a point only within its bucket: points of different
// buckets are already in order, as a larger x never lands in an earlier
// bucket and equal x share one.
void InsertionSortByX(ColourPoint* a, size_t n) {
  for (size_t i = 1; i < n; ++i) {
    ColourPoint v = a[i];
    size_t j = i;
    for (; j > 0 && v.x < a[j - 1].x; --j) a[j] = a[j - 1];
    a[j] = v;
  }
}

// Monotone bucket function of x over [mn, mx]: a larger x never lands in an
// earlier bucket.
struct Buckets {
  size_t count;
  double mn, scale;
  bool Usable() const { return count > 1 && scale > 0 && std::isfinite(scale); }
  size_t Of(double v) const {
    // v - mn >= 0 for every v of the list, so the truncation is that of a
    // non-negative value, which a signed conversion makes in one instruction.
    double b = (v - mn) * scale; // in [0, count] up to rounding
    return b >= static_cast<double>(count - 1) ? count - 1
                                               : static_cast<size_t>(static_cast<int32_t>(b));
  }
};

Buckets MakeBuckets(size_t count, double mn, double mx) {
  return {count, mn, mx > mn ? static_cast<double>(count) / (mx - mn) : 0};
}

void BucketSortByX(ColourPoint* a, size_t n, ColourPoint* tmp);

// After a spread of a[0..n) whose bucket b ends at end[b]: the crowded
// buckets sorted on their own, then one insertion pass over all points, which
// orders the rest within their buckets.
void SortBuckets(ColourPoint* a, size_t n, ColourPoint* tmp, const uint32_t* end, size_t buckets) {
  for (size_t b = 0, from = 0; b < buckets; from = end[b++])
    if (end[b] - from > kInsertionSortMax) BucketSortByX(a + from, end[b] - from, tmp + from);
  InsertionSortByX(a, n);
}

// Stable sort of a[0..n) by x, with tmp[0..n) as scratch.
void BucketSortByX(ColourPoint* a, size_t n, ColourPoint* tmp) {
  if (n <= kInsertionSortMax) {
    InsertionSortByX(a, n);
    return;
  }
  double mn = a[0].x, mx = a[0].x;
  for (size_t i = 1; i < n; ++i) {
    mn = std::min(mn, a[i].x);
    mx = std::max(mx, a[i].x);
  }
  if (!(mx > mn)) return; // all equal: in order already
  Buckets bk = MakeBuckets(std::min(n * kBucketsPerPoint, kMaxBuckets), mn, mx);
  if (!bk.Usable()) {
    std::stable_sort(a, a + n);
    return;
  }
  uint32_t end[kMaxBuckets + 1];
  std::fill(end, end + bk.count + 1, 0);
  for (size_t i = 0; i < n; ++i) ++end[bk.Of(a[i].x) + 1];
  for (size_t b = 0; b < bk.count; ++b) end[b + 1] += end[b];
  for (size_t i = 0; i < n; ++i) tmp[end[bk.Of(a[i].x)]++] = a[i];
  std::copy(tmp, tmp + n, a);
  SortBuckets(a, n, tmp, end, bk.count);
}

} // namespace

size_t SortedProjections(int d, const double* x, const uint32_t* count, ColourPoint* pts,
                         ColourPoint* scratch, std::vector<uint32_t>& end) {
  size_t n = 0;
  double mn = 0, mx = 0;
  for (int k = 0; k < d; ++k) {
    if (std::isnan(x[k])) continue;
    mn = n == 0 ? x[k] : std::min(mn, x[k]);
    mx = n == 0 ? x[k] : std::max(mx, x[k]);
    ++n;
  }
  auto point = [&](int k) { return ColourPoint{x[k], static_cast<uint32_t>(k), count[k]}; };
  Buckets bk = MakeBuckets(std::min(n * kBucketsPerPoint, kTopBuckets), mn, mx);
  if (!bk.Usable() || n <= kInsertionSortMax) {
    size_t j = 0;
    for (int k = 0; k < d; ++k)
      if (!std::isnan(x[k])) pts[j++] = point(k);
    if (n <= kInsertionSortMax)
      InsertionSortByX(pts, n);
    else
      std::stable_sort(pts, pts + n);
    return n;
  }
  // The bucket ends, then every colour's bucket, worked out once.
  end.assign(bk.count + 1 + static_cast<size_t>(d), 0);
  uint32_t* of = end.data() + bk.count + 1;
  for (int k = 0; k < d; ++k)
    if (!std::isnan(x[k])) {
      of[k] = static_cast<uint32_t>(bk.Of(x[k]));
      ++end[of[k] + 1];
    }
  for (size_t b = 0; b < bk.count; ++b) end[b + 1] += end[b];
  for (int k = 0; k < d; ++k)
    if (!std::isnan(x[k])) pts[end[of[k]]++] = point(k);
  SortBuckets(pts, n, scratch, end.data(), bk.count);
  return n;
}
