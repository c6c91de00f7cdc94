// Error diffusion in RGB (Dithering1) and in the working space (Dithering2).
// Both walk the image in raster order, pick the palette entry nearest to the
// pixel plus its carried error, and spread the new error with one kernel.
#include "map/diffusion.h"

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <vector>

#include "map/palette_search.h"

namespace {

struct KernelCell {
  int dx, dy, weight;
};

struct Kernel {
  int divisor;
  int rows;   // error rows kept: the current image row and those below it
  int margin; // cells on each side that catch errors pushed past a border
  int cells;
  KernelCell cell[12];
};

// Indexed by dither; the last entry (no cells) serves any other value, which
// then maps each pixel's own colour without diffusion.
// clang-format off
constexpr Kernel kKernels[5] = {
    // Floyd-Steinberg
    {16, 2, 1, 4, {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}},
    // Sierra Lite
    {4, 2, 1, 3, {{1, 0, 2}, {-1, 1, 1}, {0, 1, 1}}},
    // Stucki
    {42, 3, 2, 12,
     {{1, 0, 8}, {2, 0, 4},
      {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2},
      {-2, 2, 1}, {-1, 2, 2}, {0, 2, 4}, {1, 2, 2}, {2, 2, 1}}},
    // Jarvis-Judice-Ninke
    {48, 3, 2, 12,
     {{1, 0, 7}, {2, 0, 5},
      {-2, 1, 3}, {-1, 1, 5}, {0, 1, 7}, {1, 1, 5}, {2, 1, 3},
      {-2, 2, 1}, {-1, 2, 3}, {0, 2, 5}, {1, 2, 3}, {2, 2, 1}}},
    {1, 1, 0, 0, {}},
};
// clang-format on

// Added to the strength before it divides the kernel's divisor, so that a
// strength of 0 still gives a finite divisor (and carries almost no error).
constexpr double kStrengthGuard = 0.0000001;

// Rows between two progress reports: often enough for a progress bar, rare
// enough to cost nothing.
constexpr int kProgressRows = 16;

// Diffuses over the planes p0, p1, p2 against the palette pal0..pal2 (the
// same component order, which is also the summation order of the distance)
// and writes the chosen palette position of every pixel into pos.
template <typename T>
void Diffuse(int hsize, int vsize, int dither, double per, const T* p0, const T* p1, const T* p2,
             int K, const double* pal0, const double* pal1, const double* pal2, int32_t* pos,
             const RunContext& ctx) {
  const Kernel& kernel = kKernels[dither >= 0 && dither <= 3 ? dither : 4];
  const double L = per + kStrengthGuard;
  const double q = kernel.divisor / L;

  PaletteSearch search;
  BuildPaletteSearch(&search, K, pal0, pal1, pal2);

  const int width = hsize + 2 * kernel.margin;
  std::vector<double> store(static_cast<size_t>(3) * kernel.rows * width, 0.0);
  double* rows[3][3]; // [channel][row below the current one]
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < kernel.rows; ++r)
      rows[c][r] = store.data() + (static_cast<size_t>(c) * kernel.rows + r) * width;

  const T* planes[3] = {p0, p1, p2};
  const double* pal[3] = {pal0, pal1, pal2};
  bool havePrev = false;
  double prev[3] = {0, 0, 0};
  int32_t prevBest = 0;
  for (int y = 0; y < vsize; ++y) {
    for (int x = 0; x < hsize; ++x) {
      const size_t i = static_cast<size_t>(y) * hsize + x;
      const int cell = x + kernel.margin;
      double v[3];
      for (int c = 0; c < 3; ++c) v[c] = static_cast<double>(planes[c][i]) + rows[c][0][cell] / q;
      int32_t best;
      if (havePrev && v[0] == prev[0] && v[1] == prev[1] && v[2] == prev[2]) {
        best = prevBest;
      } else {
        best = NearestEntry(search, v[0], v[1], v[2], DBL_MAX, 0, havePrev ? prevBest : -1);
        prev[0] = v[0], prev[1] = v[1], prev[2] = v[2];
        prevBest = best;
        havePrev = true;
      }
      for (int c = 0; c < 3; ++c) {
        const double e = v[c] - pal[c][best];
        for (int k = 0; k < kernel.cells; ++k) {
          const KernelCell& w = kernel.cell[k];
          rows[c][w.dy][cell + w.dx] += w.weight * e;
        }
      }
      pos[i] = best;
    }
    // The row just finished is spent; what was owed to the next row moves up.
    for (int c = 0; c < 3; ++c) {
      double* spent = rows[c][0];
      for (int r = 0; r + 1 < kernel.rows; ++r) rows[c][r] = rows[c][r + 1];
      std::fill(spent, spent + width, 0.0);
      rows[c][kernel.rows - 1] = spent;
    }
    if ((y + 1) % kProgressRows == 0 || y + 1 == vsize)
      ReportProgress(ctx, ProgressStage::diffusion, y + 1, vsize);
  }
}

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
  const size_t n = static_cast<size_t>(hsize) * vsize;
  std::vector<double> pal(3 * static_cast<size_t>(K));
  for (int k = 0; k < K; ++k) {
    pal[k] = palR[k];
    pal[K + k] = palG[k];
    pal[2 * K + k] = palB[k];
  }
  Diffuse(hsize, vsize, dither, per, R, G, B, K, pal.data(), pal.data() + K, pal.data() + 2 * K,
          index, ctx);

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
  for (size_t i = 0; i < n; ++i) index[i] = last[index[i]];
}

void Dithering2(int hsize, int vsize, int dither, double per, const double* planeA,
                const double* planeB, const double* planeC, int K,
                const JYUSHIN_INDEX<double>* records, int32_t* index, const RunContext& ctx) {
  if (NothingToSearch(hsize, vsize, K, index)) return;
  const size_t n = static_cast<size_t>(hsize) * vsize;
  std::vector<double> pal(3 * static_cast<size_t>(K));
  for (int k = 0; k < K; ++k) {
    pal[k] = records[k].c1;
    pal[K + k] = records[k].c2;
    pal[2 * K + k] = records[k].c3;
  }
  // W1 (planeB) goes with c1, W2 (planeC) with c2, W3 (planeA) with c3.
  Diffuse(hsize, vsize, dither, per, planeB, planeC, planeA, K, pal.data(), pal.data() + K,
          pal.data() + 2 * K, index, ctx);
  // Each pixel takes the index of the record its own search chose; a lookup
  // by truncated components could confuse two close palette colours.
  for (size_t i = 0; i < n; ++i) index[i] = records[index[i]].index;
}
