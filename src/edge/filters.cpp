// Gradient filters: 3x3 Sobel responses and absolute central differences on
// integer planes, with mirrored borders.
#include "edge/filters.h"

#include <cstddef>
#include <cstdlib>

// Computes gradients over row-major planes of hsize * vsize ints, with Mirror choosing the pixel
// read wherever a neighbour falls outside. The two Sobel functions share one kernel loop and add
// signed sums to dst, so the caller sets its starting values; the two absolute-difference
// functions overwrite diff and flag. Outputs must not overlap src, because later pixels still read
// their neighbours from it.
int Mirror(int i, int N) {
  if (N <= 1) return 0;  // no neighbour on this axis: read the pixel itself
  if (i < 0) return 1;
  if (i >= N) return 2 * (N - 1) - i;
  return i;
}

namespace {

// Taps of a 3x3 kernel, rows dy = -1..1, columns dx = -1..1.
using Kernel = int[3][3];
// Weights sum to 4 per side: columns of 0 on the left and 10 on the right give 40.
constexpr Kernel kSobelHorizontal = {{-1, 0, 1}, {-2, 0, 2}, {-1, 0, 1}};
constexpr Kernel kSobelVertical = {{-1, -2, -1}, {0, 0, 0}, {1, 2, 1}};

void AddKernelResponse(int hsize, int vsize, const int* src, int* dst,
                       const Kernel& k) {
  for (int y = 0; y < vsize; ++y) {
    const int* rows[3];
    // With vsize 5 and y = 4 the rows are 3, 4, 3, so the vertical kernel's outer rows cancel to 0
    // on the border.
    for (int dy = -1; dy <= 1; ++dy)
      rows[dy + 1] = src + static_cast<size_t>(Mirror(y + dy, vsize)) * hsize;
    int* out = dst + static_cast<size_t>(y) * hsize;
    for (int x = 0; x < hsize; ++x) {
      const int cols[3] = {Mirror(x - 1, hsize), x, Mirror(x + 1, hsize)};
      int sum = 0;
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) sum += k[r][c] * rows[r][cols[c]];
      out[x] += sum;
    }
  }
}

}  // namespace

void SobelFilterHorizontal(int hsize, int vsize, const int* src, int* dst) {
  AddKernelResponse(hsize, vsize, src, dst, kSobelHorizontal);
}

void SobelFilterVertical(int hsize, int vsize, const int* src, int* dst) {
  AddKernelResponse(hsize, vsize, src, dst, kSobelVertical);
}

void PrewitAbsoluteFilterHorizontal(int hsize, int vsize, int et, const int* src,
                                    int* diff, int* flag) {
  for (int y = 0; y < vsize; ++y) {
    const size_t row = static_cast<size_t>(y) * hsize;
    for (int x = 0; x < hsize; ++x) {
      // At x = 0 both reads land on column 1, so d is 0 there, and likewise in the last column.
      const int d = std::abs(src[row + Mirror(x + 1, hsize)] -
                             src[row + Mirror(x - 1, hsize)]);
      diff[row + x] = d;
      flag[row + x] = d >= et ? 1 : 0;
    }
  }
}

void PrewitAbsoluteFilterVertical(int hsize, int vsize, int et, const int* src,
                                  int* diff, int* flag) {
  for (int y = 0; y < vsize; ++y) {
    const int* above = src + static_cast<size_t>(Mirror(y - 1, vsize)) * hsize;
    const int* below = src + static_cast<size_t>(Mirror(y + 1, vsize)) * hsize;
    const size_t row = static_cast<size_t>(y) * hsize;
    for (int x = 0; x < hsize; ++x) {
      const int d = std::abs(above[x] - below[x]);
      diff[row + x] = d;
      // Since d is not negative, an et of 0 or less flags even flat and border pixels.
      flag[row + x] = d >= et ? 1 : 0;
    }
  }
}
