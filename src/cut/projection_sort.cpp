// Stable sort by projection: a spread over buckets by value, then each
// bucket sorted the same way, down to insertion sort on short runs. The
// bucket of a value never decreases with it, so spreading in input order and
// sorting every bucket stably gives the order of one stable sort.
#include "cut/projection_sort.h"

#include <algorithm>
#include <cmath>

namespace {

// Runs this short are sorted by insertion.
constexpr size_t kInsertionSortMax = 32;
// Points per bucket aimed at when spreading a run.
constexpr size_t kPointsPerBucket = 8;
// Bucket limit of a nested spread: its end table lives on the stack.
constexpr size_t kMaxBuckets = 4096;
// Bucket limit of the first spread, which reads straight from the input.
constexpr size_t kTopBuckets = 65536;
// Below this many points one library stable sort is as fast.
constexpr size_t kMinBucketSorted = 1024;

void InsertionSortByX(XYZ_t* a, size_t n) {
  for (size_t i = 1; i < n; ++i) {
    XYZ_t v = a[i];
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
    double b = (v - mn) * scale; // in [0, count] up to rounding
    return b >= static_cast<double>(count - 1) ? count - 1 : static_cast<size_t>(b);
  }
};

Buckets MakeBuckets(size_t count, double mn, double mx) {
  return {count, mn, mx > mn ? static_cast<double>(count) / (mx - mn) : 0};
}

// Stable sort of a[0..n) by x, with tmp[0..n) as room.
void BucketSortByX(XYZ_t* a, size_t n, XYZ_t* tmp) {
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
  Buckets bk = MakeBuckets(std::min(n / kPointsPerBucket, kMaxBuckets), mn, mx);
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
  for (size_t b = 0, from = 0; b < bk.count; from = end[b++])
    BucketSortByX(a + from, end[b] - from, tmp + from);
}

} // namespace

bool operator<(const XYZ_t& a, const XYZ_t& b) { return a.x < b.x; }

size_t SortedProjections(int m, const double* x, const double* y, const double* z,
                         ProjectionSortScratch& s) {
  size_t count = 0;
  double mn = 0, mx = 0;
  for (int i = 0; i < m; ++i) {
    if (std::isnan(x[i])) continue;
    mn = count == 0 ? x[i] : std::min(mn, x[i]);
    mx = count == 0 ? x[i] : std::max(mx, x[i]);
    ++count;
  }
  if (s.pts.size() < count) s.pts.resize(count);
  XYZ_t* pts = s.pts.data();
  Buckets bk = MakeBuckets(std::min(count / kPointsPerBucket, kTopBuckets), mn, mx);
  if (!bk.Usable() || count < kMinBucketSorted) {
    size_t k = 0;
    for (int i = 0; i < m; ++i)
      if (!std::isnan(x[i])) pts[k++] = {x[i], y[i], z[i]};
    std::stable_sort(pts, pts + count);
    return count;
  }
  std::vector<uint32_t>& end = s.bucket;
  end.assign(bk.count + 1, 0);
  for (int i = 0; i < m; ++i)
    if (!std::isnan(x[i])) ++end[bk.Of(x[i]) + 1];
  for (size_t b = 0; b < bk.count; ++b) end[b + 1] += end[b];
  for (int i = 0; i < m; ++i)
    if (!std::isnan(x[i])) pts[end[bk.Of(x[i])]++] = {x[i], y[i], z[i]};
  if (s.tmp.size() < count) s.tmp.resize(count);
  for (size_t b = 0, from = 0; b < bk.count; from = end[b++])
    BucketSortByX(pts + from, end[b] - from, s.tmp.data() + from);
  return count;
}
