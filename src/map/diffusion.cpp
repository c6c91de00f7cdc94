// Error diffusion in RGB (Dithering1) and in the working space (Dithering2).
// Both walk the image in raster order, pick the palette entry nearest to the
// pixel plus its carried error, and spread the new error with one kernel.
#include "map/diffusion.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstddef>
#include <thread>
#include <vector>

#include "common/parallel.h"
#include "map/kernels.h"
#include "map/palette_search.h"

namespace {

// Rows between two progress reports: often enough for a progress bar, rare
// enough to cost nothing.
constexpr int kProgressRows = 16;

// Pixels a row finishes between two signs of progress to the row below.
constexpr int kBlock = 128;

// The cells of a kernel seen from the pixel that receives them: a cell
// (dx, dy) of the source at (x - dx, y - dy). In the raster scan a pixel's
// error sum is 0 plus one term from each source, in the order the sources
// are visited: rows from the top, columns from the left. A pixel that gathers
// its terms in that order therefore adds exactly what the scan adds.
struct Tap {
  int dy, dx, weight; // source at (x + dx, y - dy)
};

struct PullKernel {
  int divisor;
  int above; // rows above that send errors
  int reach; // farthest source column to the right in the rows above
  int upCount;
  Tap up[10]; // from the rows above, in scan order of their sources
  int leftCount;
  Tap left[2]; // from the same row, in scan order
};

constexpr PullKernel MakePull(const Kernel& k) {
  PullKernel p{k.divisor, k.rows - 1, 0, 0, {}, 0, {}};
  for (int dy = k.rows - 1; dy >= 0; --dy)
    for (int dx = -2; dx <= 2; ++dx)
      for (int c = 0; c < k.cells; ++c) {
        const KernelCell& cell = k.cell[c];
        if (cell.dy != dy || cell.dx != -dx) continue;
        if (dy > 0) {
          p.up[p.upCount++] = {dy, dx, cell.weight};
          if (dx > p.reach) p.reach = dx;
        } else {
          p.left[p.leftCount++] = {dy, dx, cell.weight};
        }
      }
  return p;
}

// Pixel values of the RGB diffusion: three byte planes.
struct BytePlanes {
  const uint8_t* p[3];
  void Get(size_t i, double* v) const {
    for (int c = 0; c < 3; ++c) v[c] = p[c][i];
  }
  void Prefetch(size_t) const {}
};

// Pixel values of the working-space diffusion: each pixel's colour.
struct ColourTable {
  const ColourW* colours;
  const uint32_t* id;
  void Get(size_t i, double* v) const {
    const ColourW& w = colours[id[i]];
    v[0] = w.w1, v[1] = w.w2, v[2] = w.w3;
  }
  // A pixel's colour is looked up at random in a large table: asked for
  // well ahead, it is there when its pixel comes.
  // An entry may straddle two cache lines: both are asked for.
  void Prefetch(size_t i) const {
    const char* entry = reinterpret_cast<const char*>(colours + id[i]);
    __builtin_prefetch(entry);
    __builtin_prefetch(entry + sizeof(ColourW) - 1);
  }
};

// What every row of one diffusion shares.
template <typename T>
struct Shared {
  int hsize, vsize;
  double q;
  T pixels;
  const PaletteSearch* search;
  const double* pal[3];
  const int32_t* label; // what a pixel records of the palette position chosen
  int32_t* pos;
  // Errors of recent rows: channel c of row y at err[c] + (y % slots) * hsize.
  double* err[3];
  // Errors of the rows above the image: all +0.0. A pixel's sum starts at
  // +0.0 and adds the rows above first, so their terms, +0.0 too, leave
  // every bit of it as it was, and no tap needs a test for them.
  const double* none;
  int64_t slots;
  Wavefront* wave;
  bool prefetchForWrite;
};

// One row being diffused.
struct RowState {
  const double* up[3][2]; // errors of the rows above (Shared::none above the image)
  double* cur[3];         // errors of this row
  size_t start;           // index of the row's first pixel
  int32_t prevBest;       // the answer for the pixel to the left, or -1
  double prev[3];         // and the colour it was found for
};

template <int D, typename T>
RowState StartRow(const Shared<T>& s, int64_t y) {
  constexpr PullKernel k = MakePull(kKernels[D]);
  RowState r{};
  for (int c = 0; c < 3; ++c) {
    r.cur[c] = s.err[c] + (y % s.slots) * s.hsize;
    for (int dy = 1; dy <= k.above; ++dy)
      r.up[c][dy - 1] = y - dy >= 0 ? s.err[c] + ((y - dy) % s.slots) * s.hsize : s.none;
  }
  r.start = static_cast<size_t>(y) * s.hsize;
  r.prevBest = -1;
  return r;
}

// Diffuses pixel x of row r: its error sum gathered in the scan's order of
// additions, its nearest entry, and its own errors. Inner pixels need no
// test of the image's borders.
template <int D, bool kInner, typename T>
inline void DiffusePixel(const Shared<T>& s, RowState& r, int x) {
  constexpr PullKernel k = MakePull(kKernels[D]);
  double v[3];
  s.pixels.Get(r.start + x, v);
  for (int c = 0; c < 3; ++c) {
    double sum = 0.0;
    for (int t = 0; t < k.upCount; ++t) {
      const Tap& tap = k.up[t];
      const double* row = r.up[c][tap.dy - 1];
      const int sx = x + tap.dx;
      if (kInner || (sx >= 0 && sx < s.hsize)) sum += tap.weight * row[sx];
    }
    for (int t = 0; t < k.leftCount; ++t) {
      const int sx = x + k.left[t].dx;
      if (kInner || sx >= 0) sum += k.left[t].weight * r.cur[c][sx];
    }
    v[c] = v[c] + sum / s.q;
  }
  int32_t best;
  if (r.prevBest >= 0 && v[0] == r.prev[0] && v[1] == r.prev[1] && v[2] == r.prev[2]) {
    best = r.prevBest;
  } else {
    best = NearestEntry(*s.search, v[0], v[1], v[2], DBL_MAX, 0, r.prevBest);
    r.prev[0] = v[0], r.prev[1] = v[1], r.prev[2] = v[2];
    r.prevBest = best;
  }
  for (int c = 0; c < 3; ++c) r.cur[c][x] = v[c] - s.pal[c][best];
  s.pos[r.start + x] = s.label[best];
}

// Rows diffused together on one thread, each a few pixels behind the one
// above: their pixels are independent, so the processor overlaps the long
// chain of one pixel's search with the other rows'. A row's pixel waits
// for nothing the row above did in the same step only when it is further
// behind than the kernel reaches: had it to wait, the rows' chains would
// follow one another and the processor would need to hold the steps of
// all of them at once.
constexpr int kRowsTogether = 5;
template <int D>
constexpr int RowLag() {
  return MakePull(kKernels[D]).reach + 3;
}

// Pixels ahead of the current one whose values are asked for.
constexpr int kAhead = 48;

// Pixels ahead whose errors in the rows above are asked for, once a cache
// line: the first rows of a part read errors that another thread has just
// written, and each such line comes from that thread's cache. A part waits
// until the part above is that far ahead, so that no line is taken before
// its last write.
constexpr int kErrAhead = 32;
constexpr int kErrLine = 64 / sizeof(double);

// A row writes its errors over those of a row `slots` rows up, which was
// often diffused on another core that still holds the lines. Asked for
// ahead with the intent to write, they are there when the stores come; a
// plain prefetch would bring them shared, and each store would still wait
// for the other core to let go. Compilers emit the instruction only for
// targets that declare it, hence the check and the assembly.
bool CanPrefetchForWrite() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax, ebx, ecx, edx;
  return __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) && (ecx & bit_PRFCHW);
#else
  return false;
#endif
}

inline void PrefetchForWrite(const double* p) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetchw %0" : : "m"(*p));
#else
  __builtin_prefetch(p, 1);
#endif
}

// Diffuses rows y0 .. y0 + count - 1 (count <= kRowsTogether), row y0 - 1
// being the last row of the part before. Waits, block by block, until that
// row has finished every source the block needs.
template <int D, typename T>
void DiffuseRows(const Shared<T>& s, int64_t part, int64_t y0, int count) {
  constexpr PullKernel k = MakePull(kKernels[D]);
  constexpr int kLag = RowLag<D>();
  const int hsize = s.hsize;
  RowState rows[kRowsTogether];
  for (int i = 0; i < count; ++i) rows[i] = StartRow<D>(s, y0 + i);
  // Pixel x of row i is diffused at step x + i * kLag, after pixel x + kLag
  // of the row above it, the farthest it reads and more.
  const int steps = hsize + (count - 1) * kLag;
  for (int b0 = 0; b0 < steps; b0 += kBlock) {
    const int b1 = std::min(b0 + kBlock, steps);
    if (!WavefrontWait(s.wave, part - 1, std::min(b1 + k.reach + kErrAhead, hsize))) return;
    for (int t = b0; t < b1; ++t)
      for (int i = 0; i < count; ++i) {
        const int x = t - i * kLag;
        if (x < 0 || x >= hsize) continue;
        if (x + kAhead < hsize) s.pixels.Prefetch(rows[i].start + x + kAhead);
        if (x % kErrLine == 0 && x + kErrAhead < hsize) {
          for (int dy = 0; dy < k.above; ++dy)
            for (int c = 0; c < 3; ++c) __builtin_prefetch(rows[i].up[c][dy] + x + kErrAhead);
          if (s.prefetchForWrite)
            for (int c = 0; c < 3; ++c) PrefetchForWrite(rows[i].cur[c] + x + kErrAhead);
        }
        if (x >= 2 && x < hsize - 2)
          DiffusePixel<D, true>(s, rows[i], x);
        else
          DiffusePixel<D, false>(s, rows[i], x);
      }
    // Progress of the part's last row, the one the next part reads; the
    // last block ends it.
    WavefrontPublish(s.wave, part, std::clamp(b1 - (count - 1) * kLag, 0, hsize));
  }
}

// The same diffusion with the three channels of a pixel in the lanes of one
// vector of AVX registers: each lane is added, multiplied and divided
// exactly as its channel's double alone is, in the same order, so the
// results are those of DiffuseRows bit for bit. Errors are kept a pixel's
// lanes together. Without AVX2 the vectors would be split in halves, which
// costs more than the plain channels; DiffuseRows then serves. Aligned as a
// double, as the arrays of doubles that hold them are.
typedef double Lanes __attribute__((vector_size(32), aligned(8)));

template <typename T>
struct WideShared {
  const Shared<T>* plain; // all but the errors and the palette
  const Lanes* pal;       // entry k's components in its lanes
  Lanes* err;             // row y's errors at err + (y % slots) * hsize
  const Lanes* none;
  bool widest; // the steady part may take AVX-512
};

struct WideRow {
  const Lanes* up[2];
  Lanes* cur;
  size_t start;
  int32_t prevBest;
  Lanes prev;
};

template <typename T>
[[gnu::always_inline]] inline void PixelLanes(const T& pixels, size_t i, Lanes* v);
template <>
[[gnu::always_inline]] inline void PixelLanes(const BytePlanes& b, size_t i, Lanes* v) {
  *v = Lanes{double(b.p[0][i]), double(b.p[1][i]), double(b.p[2][i]), 0.0};
}
template <>
[[gnu::always_inline]] inline void PixelLanes(const ColourTable& t, size_t i, Lanes* v) {
  const ColourW& w = t.colours[t.id[i]];
  *v = Lanes{w.w1, w.w2, w.w3, 0.0};
}

#if defined(__x86_64__) || defined(__i386__)
#define QUORVANE_WIDE_DIFFUSION 1

// Four squared distances ((a^2 + b^2) + d^2) from (x, y, z) to the entries
// whose components are at c, c + E and c + 2E.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256d LaneDistances(
    __m256d x, __m256d y, __m256d z, const double* c, int E) {
  const __m256d a = _mm256_sub_pd(x, _mm256_loadu_pd(c));
  const __m256d b = _mm256_sub_pd(y, _mm256_loadu_pd(c + E));
  const __m256d d = _mm256_sub_pd(z, _mm256_loadu_pd(c + 2 * E));
  return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a, a), _mm256_mul_pd(b, b)),
                       _mm256_mul_pd(d, d));
}

// NearestEntry from the lanes of a built cell: for a list held in place the
// eight distances in two vectors, each lane by the scalar formula, and the
// first smallest of them, as the scalar tournament picks it (no distance in
// the grid is NaN, and none is -0); a longer list likewise, four entries at
// a time. Every other query goes to NearestEntry.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline int32_t NearestByLanes(
    const PaletteSearch& search, double v0, double v1, double v2, double best, int32_t bestPos,
    int32_t hint) {
  size_t cell;
  if (GridCellOf(search, v0, v1, v2, &cell)) {
    const GridList& list = search.lists[cell];
    if (list.count <= kInline) {
      constexpr int E = PaletteGrid::kLaneEntries;
      const double* c = search.cellLanes + cell * PaletteGrid::kCellLanes;
      const __m256d x = _mm256_set1_pd(v0), y = _mm256_set1_pd(v1), z = _mm256_set1_pd(v2);
      const __m256d low = LaneDistances(x, y, z, c, E), high = LaneDistances(x, y, z, c + 4, E);
      __m256d m = _mm256_min_pd(low, high);
      m = _mm256_min_pd(m, _mm256_permute2f128_pd(m, m, 1));
      m = _mm256_min_pd(m, _mm256_permute_pd(m, 5));
      const int equal = _mm256_movemask_pd(_mm256_cmp_pd(low, m, _CMP_EQ_OQ)) |
                        _mm256_movemask_pd(_mm256_cmp_pd(high, m, _CMP_EQ_OQ)) << 4;
      const double d = _mm256_cvtsd_f64(m);
      // Lane 7 repeats lane 6, so the first equal lane is a place of the
      // list. (Some lane is equal unless a distance were NaN.)
      if (equal != 0) {
        const int32_t at = list.pos[__builtin_ctz(static_cast<unsigned>(equal))];
        const bool wins = (d < best) | ((d == best) & (at < bestPos));
        return wins ? at : bestPos;
      }
    } else if (list.count != kUnbuilt) {
      // A longer list in groups of G: the smallest distance of all, then the
      // first group and lane that has it (a repeat fills only the last group,
      // after the entry it repeats).
      constexpr int G = PaletteGrid::kOverflowLanes;
      const double* c = search.overflowLanes.data() + list.pos[1];
      const int groups = (list.count + G - 1) / G;
      const __m256d x = _mm256_set1_pd(v0), y = _mm256_set1_pd(v1), z = _mm256_set1_pd(v2);
      __m256d m = LaneDistances(x, y, z, c, G);
      for (int g = 1; g < groups; ++g)
        m = _mm256_min_pd(m, LaneDistances(x, y, z, c + 3 * G * g, G));
      m = _mm256_min_pd(m, _mm256_permute2f128_pd(m, m, 1));
      m = _mm256_min_pd(m, _mm256_permute_pd(m, 5));
      for (int g = 0; g < groups; ++g) {
        const int equal = _mm256_movemask_pd(
            _mm256_cmp_pd(LaneDistances(x, y, z, c + 3 * G * g, G), m, _CMP_EQ_OQ));
        if (equal == 0) continue;
        const double d = _mm256_cvtsd_f64(m);
        const int32_t at =
            search.overflow[list.pos[0] + G * g + __builtin_ctz(static_cast<unsigned>(equal))];
        const bool wins = (d < best) | ((d == best) & (at < bestPos));
        return wins ? at : bestPos;
      }
    }
  }
  return NearestEntry(search, v0, v1, v2, best, bestPos, hint);
}

template <int D, bool kInner, typename T>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void DiffusePixelWide(
    const WideShared<T>& w, WideRow& r, int x) {
  constexpr PullKernel k = MakePull(kKernels[D]);
  const Shared<T>& s = *w.plain;
  Lanes v;
  PixelLanes(s.pixels, r.start + x, &v);
  Lanes sum = {0.0, 0.0, 0.0, 0.0};
  for (int t = 0; t < k.upCount; ++t) {
    const Tap& tap = k.up[t];
    const int sx = x + tap.dx;
    if (kInner || (sx >= 0 && sx < s.hsize)) sum += double(tap.weight) * r.up[tap.dy - 1][sx];
  }
  for (int t = 0; t < k.leftCount; ++t) {
    const int sx = x + k.left[t].dx;
    if (kInner || sx >= 0) sum += double(k.left[t].weight) * r.cur[sx];
  }
  v = v + sum / s.q;
  int32_t best;
  if (r.prevBest >= 0 && v[0] == r.prev[0] && v[1] == r.prev[1] && v[2] == r.prev[2]) {
    best = r.prevBest;
  } else {
    best = NearestByLanes(*s.search, v[0], v[1], v[2], DBL_MAX, 0, r.prevBest);
    r.prev = v;
    r.prevBest = best;
  }
  r.cur[x] = v - w.pal[best];
  s.pos[r.start + x] = s.label[best];
}

// The grid of a search in lanes, for the steady part of a row: the cell
// of a pixel found with its three channels at once.
struct WideGrid {
  __m256d low, scale, dims;
  __m128i strides; // of the cell numbers along each axis
};

__attribute__((target("avx2"))) WideGrid WideGridOf(const PaletteSearch& s) {
  const int* d = s.gridDims;
  return {_mm256_setr_pd(s.gridLow[0], s.gridLow[1], s.gridLow[2], 0.0),
          _mm256_setr_pd(s.gridScale[0], s.gridScale[1], s.gridScale[2], 0.0),
          _mm256_setr_pd(d[0], d[1], d[2], 1.0), _mm_setr_epi32(d[1] * d[2], d[2], 1, 0)};
}

// Every query the steady part does not answer itself, out of its way.
[[gnu::noinline]] __attribute__((target("avx2"))) int32_t NearestAside(const PaletteSearch& search,
                                                                       Lanes v, int32_t hint) {
  return NearestByLanes(search, v[0], v[1], v[2], DBL_MAX, 0, hint);
}

constexpr int kWideErrLine = 64 / sizeof(Lanes);

// The steady part, built twice: for AVX2, and for AVX-512, where a list's
// eight distances take one vector of each kind a step, which leaves the
// processor room to overlap the rows further (15% on Floyd-Steinberg).
// QUORVANE_STEADY_TARGET gives each copy's functions their instructions.
namespace avx2 {
#define QUORVANE_STEADY_TARGET __attribute__((target("avx2")))
#include "map/diffusion_steady.inc"
#undef QUORVANE_STEADY_TARGET
} // namespace avx2

namespace avx512 {
// GCC's own AVX-512 functions start from undefined vectors, which it then
// takes for uninitialised ones.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define QUORVANE_STEADY_TARGET __attribute__((target("avx2,avx512f")))
#define QUORVANE_STEADY_AVX512 1
#include "map/diffusion_steady.inc"
#undef QUORVANE_STEADY_AVX512
#undef QUORVANE_STEADY_TARGET
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
} // namespace avx512

template <int D, typename T>
__attribute__((target("avx2"))) void DiffuseRowsWide(const WideShared<T>& w, int64_t part,
                                                     int64_t y0, int count) {
  constexpr PullKernel k = MakePull(kKernels[D]);
  constexpr int kLag = RowLag<D>();
  const Shared<T>& s = *w.plain;
  const int hsize = s.hsize;
  WideRow rows[kRowsTogether];
  for (int i = 0; i < count; ++i) {
    const int64_t y = y0 + i;
    WideRow& r = rows[i];
    r.cur = w.err + (y % s.slots) * hsize;
    for (int dy = 1; dy <= k.above; ++dy)
      r.up[dy - 1] = y - dy >= 0 ? w.err + ((y - dy) % s.slots) * hsize : w.none;
    r.start = static_cast<size_t>(y) * hsize;
    r.prevBest = -1;
  }
  const int steps = hsize + (count - 1) * kLag;
  // The steady part: steps at which every row is away from the borders
  // and well before the end of its row, with a grid to search (without a
  // kernel a pixel may repeat the one to its left, which DiffusePixelWide
  // answers at once).
  constexpr bool kSteady = D < 4;
  const bool steady =
      kSteady && count == kRowsTogether && s.search->gridDims[0] > 0 && s.search->cellLanes;
  const int steadyFrom = 2 + (kRowsTogether - 1) * kLag,
            steadyTo = std::max(steadyFrom, hsize - 2 - kAhead);
  const WideGrid g = steady ? WideGridOf(*s.search) : WideGrid{};
  for (int b0 = 0; b0 < steps; b0 += kBlock) {
    const int b1 = std::min(b0 + kBlock, steps);
    if (!WavefrontWait(s.wave, part - 1, std::min(b1 + k.reach + kErrAhead, hsize))) return;
    for (int t = b0; t < b1; ++t) {
      if (steady && t >= steadyFrom && t < steadyTo) {
        const int end = std::min(b1, steadyTo);
        if (w.widest)
          avx512::SteadyRun<D>(w, g, rows, t, end);
        else
          avx2::SteadyRun<D>(w, g, rows, t, end);
        t = end;
        if (t >= b1) break;
      }
      for (int i = 0; i < count; ++i) {
        const int x = t - i * kLag;
        if (x < 0 || x >= hsize) continue;
        if (x + kAhead < hsize) s.pixels.Prefetch(rows[i].start + x + kAhead);
        if (x % kWideErrLine == 0 && x + kErrAhead < hsize) {
          for (int dy = 0; dy < k.above; ++dy) __builtin_prefetch(rows[i].up[dy] + x + kErrAhead);
          if (s.prefetchForWrite)
            PrefetchForWrite(reinterpret_cast<const double*>(rows[i].cur + x + kErrAhead));
        }
        if (x >= 2 && x < hsize - 2)
          DiffusePixelWide<D, true>(w, rows[i], x);
        else
          DiffusePixelWide<D, false>(w, rows[i], x);
      }
    }
    WavefrontPublish(s.wave, part, std::clamp(b1 - (count - 1) * kLag, 0, hsize));
  }
}

#endif

std::atomic<bool> wideAllowed{true}, widestAllowed{true};

bool UseWide() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has = __builtin_cpu_supports("avx2");
  return has && wideAllowed.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

bool UseWidest() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has = __builtin_cpu_supports("avx512f");
  return has && UseWide() && widestAllowed.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

// Image rows for each row of errors the diffusion may keep.
constexpr int64_t kImageRowsPerErrorRow = 16;
// Columns a thread of the diffusion needs: each part runs a block or so
// behind the part above, and a part that catches up sleeps until woken,
// which costs more than diffusing a narrow row. Measured on photographs
// 128 to 2048 columns wide: 2 threads pay from 512 columns on, 4 from 1024,
// and on 128 columns any second thread doubles the time.
constexpr int64_t kColumnsPerThread = 2 * kBlock;

template <int D>
DiffusionRows RowsFor(int hsize, int vsize, int threads) {
  constexpr PullKernel k = MakePull(kKernels[D]);
  // A row's errors are read by the rows below it up to k.above rows down,
  // and at most `threads` parts are in progress at once.
  const int64_t errorRows =
      std::max<int64_t>(vsize / kImageRowsPerErrorRow, kRowsTogether + k.above);
  const int64_t parts = (vsize + kRowsTogether - 1) / kRowsTogether;
  const int64_t most = std::max<int64_t>(
      1, std::min((errorRows - k.above) / kRowsTogether, hsize / kColumnsPerThread));
  const int t = static_cast<int>(std::clamp<int64_t>(threads, 1, std::min(parts, most)));
  // An image of fewer rows keeps each of them in a row of its own.
  return {std::min<int64_t>(int64_t{t} * kRowsTogether + k.above, std::max(vsize, 1)), t};
}

// Diffuses over the pixels against the palette pal[0..2] (the same
// component order, which is also the summation order of the distance)
// and writes label[k] of the chosen palette position k of every pixel into
// pos. Parts of a few rows run on as many of ctx.threads threads as RowsFor
// lets work, each a block or so behind the part above it.
template <int D, typename T>
void DiffuseWith(int hsize, int vsize, double per, const T& pixels, int K, const double* const* pal,
                 const int32_t* label, int32_t* pos, const RunContext& ctx) {
  constexpr PullKernel k = MakePull(kKernels[D]);
  const double L = per + kStrengthGuard;
  const int64_t parts = (vsize + kRowsTogether - 1) / kRowsTogether;
  const DiffusionRows rows = RowsFor<D>(hsize, vsize, ctx.threads);
  const int threads = rows.threads;

  PaletteSearch search;
  const bool wide = UseWide();
  BuildPaletteSearch(&search, K, pal[0], pal[1], pal[2], static_cast<int64_t>(hsize) * vsize,
                     threads, wide);

  Shared<T> s;
  s.hsize = hsize;
  s.vsize = vsize;
  s.q = k.divisor / L;
  s.pixels = pixels;
  s.search = &search;
  for (int c = 0; c < 3; ++c) s.pal[c] = pal[c];
  s.label = label;
  s.pos = pos;
  s.slots = rows.rows;
  s.prefetchForWrite = threads > 1 && CanPrefetchForWrite();
  const size_t errors = static_cast<size_t>(s.slots) * hsize;
  std::vector<double> err(wide ? 0 : 3 * errors);
  for (int c = 0; c < 3; ++c) s.err[c] = wide ? nullptr : err.data() + c * errors;
  const std::vector<double> none(!wide && k.above > 0 ? hsize : 0, 0.0);
  s.none = none.data();
  // The vectors' own alignment would be lost in a container: held as doubles.
  std::vector<double> wideErr(wide ? 4 * errors : 0), widePal(wide ? 4 * size_t(K) : 0);
  const std::vector<double> wideNone(wide && k.above > 0 ? 4 * size_t(hsize) : 0, 0.0);
  for (size_t j = 0; j < widePal.size() / 4; ++j)
    for (int c = 0; c < 3; ++c) widePal[4 * j + c] = pal[c][j];
  [[maybe_unused]] const WideShared<T> w{
      &s, reinterpret_cast<const Lanes*>(widePal.data()), reinterpret_cast<Lanes*>(wideErr.data()),
      reinterpret_cast<const Lanes*>(wideNone.data()), UseWidest()};
  Wavefront wave;
  WavefrontStart(&wave, hsize, threads);
  s.wave = &wave;

  // Only the calling thread reports, after parts of its own: every row above
  // a finished row has finished too.
  const std::thread::id caller = std::this_thread::get_id();
  int64_t reported = 0;
  ParallelParts(threads, parts, [&](int64_t part) {
    try {
      const int64_t y0 = part * kRowsTogether;
      const int count = static_cast<int>(std::min<int64_t>(kRowsTogether, vsize - y0));
#ifdef QUORVANE_WIDE_DIFFUSION
      if (wide)
        DiffuseRowsWide<D>(w, part, y0, count);
      else
#endif
        DiffuseRows<D>(s, part, y0, count);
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

template <typename T>
void Diffuse(int hsize, int vsize, int dither, double per, const T& pixels, int K,
             const double* const* pal, const int32_t* label, int32_t* pos, const RunContext& ctx) {
  switch (dither) {
    case 0: return DiffuseWith<0>(hsize, vsize, per, pixels, K, pal, label, pos, ctx);
    case 1: return DiffuseWith<1>(hsize, vsize, per, pixels, K, pal, label, pos, ctx);
    case 2: return DiffuseWith<2>(hsize, vsize, per, pixels, K, pal, label, pos, ctx);
    case 3: return DiffuseWith<3>(hsize, vsize, per, pixels, K, pal, label, pos, ctx);
    default: return DiffuseWith<4>(hsize, vsize, per, pixels, K, pal, label, pos, ctx);
  }
}

} // namespace

DiffusionRows DiffusionRowsFor(int hsize, int vsize, int dither, int threads) {
  switch (dither) {
    case 0: return RowsFor<0>(hsize, vsize, threads);
    case 1: return RowsFor<1>(hsize, vsize, threads);
    case 2: return RowsFor<2>(hsize, vsize, threads);
    case 3: return RowsFor<3>(hsize, vsize, threads);
    default: return RowsFor<4>(hsize, vsize, threads);
  }
}

namespace {

// An empty image needs nothing; without a palette every pixel gets 0.
bool NothingToSearch(int hsize, int vsize, int K, int32_t* index) {
  if (hsize <= 0 || vsize <= 0) return true;
  if (K > 0) return false;
  std::fill(index, index + static_cast<size_t>(hsize) * vsize, 0);
  return true;
}

} // namespace

void Dithering1(int hsize, int vsize, int dither, double per, const uint8_t* R, const uint8_t* G,
                const uint8_t* B, int K, const uint8_t* palR, const uint8_t* palG,
                const uint8_t* palB, int32_t* index, const RunContext& ctx) {
  if (NothingToSearch(hsize, vsize, K, index)) return;
  std::vector<double> pal(3 * static_cast<size_t>(K));
  for (int k = 0; k < K; ++k) {
    pal[k] = palR[k];
    pal[K + k] = palG[k];
    pal[2 * K + k] = palB[k];
  }
  const double* p[3] = {pal.data(), pal.data() + K, pal.data() + 2 * K};

  // A pixel carries the highest index holding its chosen colour, so every
  // entry of a duplicated colour maps to the last of them.
  std::vector<uint32_t> keyed(K);
  for (int k = 0; k < K; ++k)
    keyed[k] =
        (static_cast<uint32_t>(palR[k]) << 16) | (static_cast<uint32_t>(palG[k]) << 8) | palB[k];
  std::vector<int32_t> order(K);
  for (int k = 0; k < K; ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return keyed[a] < keyed[b]; });
  std::vector<int32_t> last(K);
  for (int s = K - 1; s >= 0; --s) {
    const int32_t k = order[s];
    const bool endsRun = s == K - 1 || keyed[order[s + 1]] != keyed[k];
    last[k] = endsRun ? k : last[order[s + 1]];
  }
  Diffuse(hsize, vsize, dither, per, BytePlanes{{R, G, B}}, K, p, last.data(), index, ctx);
}

void Dithering2(int hsize, int vsize, int dither, double per, const ColourW* colours,
                const uint32_t* id, int K, const JYUSHIN_INDEX<double>* records, int32_t* index,
                const RunContext& ctx) {
  if (NothingToSearch(hsize, vsize, K, index)) return;
  std::vector<double> pal(3 * static_cast<size_t>(K));
  // Each pixel takes the index of the record its own search chose; a lookup
  // by truncated components could confuse two close palette colours.
  std::vector<int32_t> label(K);
  for (int k = 0; k < K; ++k) {
    pal[k] = records[k].c1;
    pal[K + k] = records[k].c2;
    pal[2 * K + k] = records[k].c3;
    label[k] = records[k].index;
  }
  const double* p[3] = {pal.data(), pal.data() + K, pal.data() + 2 * K};
  Diffuse(hsize, vsize, dither, per, ColourTable{colours, id}, K, p, label.data(), index, ctx);
}

bool AllowWideDiffusion(bool allow) { return wideAllowed.exchange(allow); }

bool AllowWidestDiffusion(bool allow) { return widestAllowed.exchange(allow); }
