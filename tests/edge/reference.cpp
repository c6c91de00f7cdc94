// The plane-by-plane edge stage: the filters and classifiers as the
// algorithm reads them, one full plane at a time. The threshold factors are
// written out here rather than shared with the stage, so that a slip in
// either shows as a difference. The precision of every classifier step is
// deliberate: results exactly on a threshold depend on it.
#include "edge/reference.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "common/labels.h"
#include "edge/mirror.h"

namespace ref {

namespace {

// Taps of a 3x3 kernel, rows dy = -1..1, columns dx = -1..1.
using Kernel = int[3][3];
// Right column minus left column, so the response is positive where values grow to the right. The
// weights 1, 2, 1 add up to 4: a step of 100 answers 400, and byte input stays within -1020..1020.
constexpr Kernel kSobelHorizontal = {{-1, 0, 1}, {-2, 0, 2}, {-1, 0, 1}};
// The transpose of the horizontal kernel: row below minus row above, positive where values grow
// downwards.
constexpr Kernel kSobelVertical = {{-1, -2, -1}, {0, 0, 0}, {1, 2, 1}};

// Adds the response to what dst already holds, so a caller wanting the plain response must pass
// zeros. src and dst must be separate planes, since later pixels still read the neighbours of
// earlier ones.
void AddKernelResponse(int hsize, int vsize, const int* src, int* dst, const Kernel& k) {
  for (int y = 0; y < vsize; ++y) {
    const int* rows[3];
    for (int dy = -1; dy <= 1; ++dy)
      rows[dy + 1] = src + static_cast<size_t>(Mirror(y + dy, vsize)) * hsize;
    int* out = dst + static_cast<size_t>(y) * hsize;
    for (int x = 0; x < hsize; ++x) {
      // At x = 0 in a row of 5 this is {1, 0, 1}: the outer taps of the horizontal kernel then
      // read the same pixel and cancel, which is why border columns respond with 0.
      const int cols[3] = {Mirror(x - 1, hsize), x, Mirror(x + 1, hsize)};
      int sum = 0;
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) sum += k[r][c] * rows[r][cols[c]];
      out[x] += sum;
    }
  }
}

} // namespace

void SobelFilterHorizontal(int hsize, int vsize, const int* src, int* dst) {
  AddKernelResponse(hsize, vsize, src, dst, kSobelHorizontal);
}

void SobelFilterVertical(int hsize, int vsize, const int* src, int* dst) {
  AddKernelResponse(hsize, vsize, src, dst, kSobelVertical);
}

// Unlike the Sobel filters, this overwrites diff and flag, so their earlier contents don't matter.
// The sign is dropped, and as d is at least 0, an et of 0 or below flags every pixel.
void PrewitAbsoluteFilterHorizontal(int hsize, int vsize, int et, const int* src, int* diff,
                                    int* flag) {
  for (int y = 0; y < vsize; ++y) {
    const size_t row = static_cast<size_t>(y) * hsize;
    for (int x = 0; x < hsize; ++x) {
      const int d = std::abs(src[row + Mirror(x + 1, hsize)] - src[row + Mirror(x - 1, hsize)]);
      diff[row + x] = d;
      flag[row + x] = d >= et ? 1 : 0;
    }
  }
}

void PrewitAbsoluteFilterVertical(int hsize, int vsize, int et, const int* src, int* diff,
                                  int* flag) {
  for (int y = 0; y < vsize; ++y) {
    // In the top row both pointers refer to row 1, and in a single-row image both refer to row 0,
    // so d is 0 there.
    const int* above = src + static_cast<size_t>(Mirror(y - 1, vsize)) * hsize;
    const int* below = src + static_cast<size_t>(Mirror(y + 1, vsize)) * hsize;
    const size_t row = static_cast<size_t>(y) * hsize;
    for (int x = 0; x < hsize; ++x) {
      const int d = std::abs(above[x] - below[x]);
      diff[row + x] = d;
      flag[row + x] = d >= et ? 1 : 0;
    }
  }
}

namespace {

// Single-precision H*H + V*V of one channel.
inline float ChannelSum(int h, int v) {
  // Converting before multiplying keeps the whole sum in single precision. For byte input nothing
  // is lost yet: 2 * 1020 * 1020 = 2,080,800 lies below 2^24, so rounding first enters at the
  // square root.
  const float fh = static_cast<float>(h);
  const float fv = static_cast<float>(v);
  return fh * fh + fv * fv;
}

// Single-precision sum over the three channels, (R + G) + B.
inline float SixSum(int i, const int* rh, const int* rv, const int* gh, const int* gv,
                    const int* bh, const int* bv) {
  // Still exact for byte input: six squares of 1020 make 6,242,400, also below 2^24.
  return (ChannelSum(rh[i], rv[i]) + ChannelSum(gh[i], gv[i])) + ChannelSum(bh[i], bv[i]);
}

// Writes a label in either case, so no old label survives, and returns 1 or 0 for the caller to
// add to its count.
inline int Mark(bool edge, int16_t* label) {
  *label = edge ? kLabelEdge : kLabelKept;
  return edge ? 1 : 0;
}

} // namespace

// One channel is enough for an edge. The threshold is the magnitude of a channel whose two
// differences both equal et; for et 20 it is about 28.28, so a lone difference of 29 passes and 28
// does not.
int DetectEdge0(int n, int et, const int* rh, const int* rv, const int* gh, const int* gv,
                const int* bh, const int* bv, int16_t* labels) {
  const float t = static_cast<float>(et) * 1.4142135f;
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const bool edge = std::sqrt(ChannelSum(rh[i], rv[i])) >= t ||
                      std::sqrt(ChannelSum(gh[i], gv[i])) >= t ||
                      std::sqrt(ChannelSum(bh[i], bv[i])) >= t;
    count += Mark(edge, labels + i);
  }
  return count;
}

// Compares plain values without a root or scaling, which relies on the inputs being absolute
// differences: a negative gradient would never reach a positive et.
int DetectEdge1(int n, int et, const int* rh, const int* rv, const int* gh, const int* gv,
                const int* bh, const int* bv, int16_t* labels) {
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const bool edge =
        rh[i] >= et || rv[i] >= et || gh[i] >= et || gv[i] >= et || bh[i] >= et || bv[i] >= et;
    count += Mark(edge, labels + i);
  }
  return count;
}

// Takes no et because the flags already carry the outcome of that comparison; only a value of
// exactly 1 counts.
int DetectEdge2(int n, const int* rh, const int* rv, const int* gh, const int* gv, const int* bh,
                const int* bv, int16_t* labels) {
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const bool edge =
        rh[i] == 1 || rv[i] == 1 || gh[i] == 1 || gv[i] == 1 || bh[i] == 1 || bv[i] == 1;
    count += Mark(edge, labels + i);
  }
  return count;
}

int DetectEdge3(int n, int et, const int* rh, const int* rv, const int* gh, const int* gv,
                const int* bh, const int* bv, int16_t* labels) {
  // The 4 matches the weight sum of the Sobel kernels. For H = V = 4 and et 1, the root of 32 in
  // single precision is about 5.65685415, just under this double threshold of 5.65685425, so the
  // pixel is kept; a float threshold could turn that around.
  const double t = (static_cast<double>(et) * 4.0) * 1.4142135623730951;
  int count = 0;
  for (int i = 0; i < n; ++i) {
    // Rooted in single precision, compared in double.
    const bool edge = static_cast<double>(std::sqrt(ChannelSum(rh[i], rv[i]))) >= t ||
                      static_cast<double>(std::sqrt(ChannelSum(gh[i], gv[i]))) >= t ||
                      static_cast<double>(std::sqrt(ChannelSum(bh[i], bv[i]))) >= t;
    count += Mark(edge, labels + i);
  }
  return count;
}

// Grades pixels instead of deciding: every label becomes kLabelKept, the count is 0 and the result
// goes into likeness.
int DetectEdge4(int n, const int* rh, const int* rv, const int* gh, const int* gv, const int* bh,
                const int* bv, int16_t* labels, double* likeness) {
  for (int i = 0; i < n; ++i) {
    labels[i] = kLabelKept;
    // Channel sums in single precision, widened, then added in double.
    const double s = (static_cast<double>(ChannelSum(rh[i], rv[i])) +
                      static_cast<double>(ChannelSum(gh[i], gv[i]))) +
                     static_cast<double>(ChannelSum(bh[i], bv[i]));
    // Scales to 0..255: six responses of 1020 give 1020 * sqrt(6), a quarter of that is 255 *
    // sqrt(6), and the division leaves 255. Results are compared bit for bit, so merging the two
    // constants could change the last digit.
    likeness[i] = std::sqrt(s) * 0.25 / 2.449489742783178;
  }
  return 0;
}

// All three channels share one magnitude, so weak gradients can add up to an edge. For et 20 the
// threshold is about 195.96: a single response of 196 passes alone, 192 does not.
int DetectEdge5(int n, int et, const int* rh, const int* rv, const int* gh, const int* gv,
                const int* bh, const int* bv, int16_t* labels) {
  const double t = (static_cast<double>(et) * 4.0) * 2.449489742783178;
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const double m = static_cast<double>(std::sqrt(SixSum(i, rh, rv, gh, gv, bh, bv)));
    count += Mark(m >= t, labels + i);
  }
  return count;
}

// The same joint measure for differences, with root and threshold both in single precision. For et
// 20 the threshold is about 48.99, so a lone difference needs 49 where DetectEdge0 is content with
// 29.
int DetectEdge6(int n, int et, const int* rh, const int* rv, const int* gh, const int* gv,
                const int* bh, const int* bv, int16_t* labels) {
  const float t = static_cast<float>(et) * 2.4494898f;
  int count = 0;
  for (int i = 0; i < n; ++i)
    count += Mark(std::sqrt(SixSum(i, rh, rv, gh, gv, bh, bv)) >= t, labels + i);
  return count;
}

int EdgeDetect(int hsize, int vsize, const uint8_t* R, const uint8_t* G, const uint8_t* B, int edge,
               int et, int16_t* labels, double* likeness) {
  // A negative edge turns into a huge unsigned value, so the single test against 6 rejects it too,
  // before any output is written.
  const unsigned mode = static_cast<unsigned>(edge);
  if (hsize <= 0 || vsize <= 0 || mode > 6) return 0;
  const int n = hsize * vsize;
  const std::vector<int> copies[3] = {DuplicateCast<int, uint8_t>(n, R),
                                      DuplicateCast<int, uint8_t>(n, G),
                                      DuplicateCast<int, uint8_t>(n, B)};
  // Classifier order: R-h, R-v, G-h, G-v, B-h, B-v.
  std::vector<int> g[6], f[6];
  // The zeros are needed because the Sobel filters add to their destination. In the Sobel modes f
  // stays zero and is not read.
  for (int k = 0; k < 6; ++k) g[k].assign(n, 0), f[k].assign(n, 0);
  for (int c = 0; c < 3; ++c) {
    int* gh = g[2 * c].data();
    int* gv = g[2 * c + 1].data();
    // Modes 3, 4 and 5 classify Sobel responses; 0, 1, 2 and 6 work on absolute differences or
    // their flags.
    if (mode == 3 || mode == 4 || mode == 5) {
      SobelFilterHorizontal(hsize, vsize, copies[c].data(), gh);
      SobelFilterVertical(hsize, vsize, copies[c].data(), gv);
    } else {
      PrewitAbsoluteFilterHorizontal(hsize, vsize, et, copies[c].data(), gh, f[2 * c].data());
      PrewitAbsoluteFilterVertical(hsize, vsize, et, copies[c].data(), gv, f[2 * c + 1].data());
    }
  }
  switch (mode) {
    case 0:
      return DetectEdge0(n, et, g[0].data(), g[1].data(), g[2].data(), g[3].data(), g[4].data(),
                         g[5].data(), labels);
    case 1:
      return DetectEdge1(n, et, g[0].data(), g[1].data(), g[2].data(), g[3].data(), g[4].data(),
                         g[5].data(), labels);
    // The only mode that reads f; et has already taken effect inside the difference filters.
    case 2:
      return DetectEdge2(n, f[0].data(), f[1].data(), f[2].data(), f[3].data(), f[4].data(),
                         f[5].data(), labels);
    case 3:
      return DetectEdge3(n, et, g[0].data(), g[1].data(), g[2].data(), g[3].data(), g[4].data(),
                         g[5].data(), labels);
    case 4:
      return DetectEdge4(n, g[0].data(), g[1].data(), g[2].data(), g[3].data(), g[4].data(),
                         g[5].data(), labels, likeness);
    case 5:
      return DetectEdge5(n, et, g[0].data(), g[1].data(), g[2].data(), g[3].data(), g[4].data(),
                         g[5].data(), labels);
    // Only mode 6 can arrive here, as larger values returned at the top.
    default:
      return DetectEdge6(n, et, g[0].data(), g[1].data(), g[2].data(), g[3].data(), g[4].data(),
                         g[5].data(), labels);
  }
}

} // namespace ref
