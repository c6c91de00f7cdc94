// Edge classifiers over the six gradient (or flag) planes. The precision of
// every step is deliberate: results exactly on a threshold depend on it.
#include "edge/classifiers.h"

#include <cmath>

namespace {

// Each classifier overwrites labels 0..n-1 without reading them, so earlier contents do not
// matter; with n at or below zero nothing is written and the count stays 0.
constexpr int16_t kEdge = -1;
constexpr int16_t kNotEdge = -2;

// Single-precision H*H + V*V of one channel.
inline float ChannelSum(int h, int v) {
  // Converting before squaring keeps the products out of int arithmetic, where large inputs could
  // overflow. Sums above 2^24 may round.
  const float fh = static_cast<float>(h);
  const float fv = static_cast<float>(v);
  return fh * fh + fv * fv;
}

// Single-precision sum over the three channels, (R + G) + B.
inline float SixSum(int i, const int* rh, const int* rv, const int* gh,
                    const int* gv, const int* bh, const int* bv) {
  // The order of additions matters once a sum is too large to be exact in single precision;
  // regrouping could move a pixel across a threshold.
  return (ChannelSum(rh[i], rv[i]) + ChannelSum(gh[i], gv[i])) +
         ChannelSum(bh[i], bv[i]);
}

// Returns 1 or 0 so that the loops can add up their edge count while storing the label.
inline int Mark(bool edge, int16_t* label) {
  *label = edge ? kEdge : kNotEdge;
  return edge ? 1 : 0;
}

}  // namespace

int DetectEdge0(int n, int et, const int* rh, const int* rv, const int* gh,
                const int* gv, const int* bh, const int* bv, int16_t* labels) {
  // With et 10, t is about 14.14: a channel with 11 and 9 (root of 202, 14.21) is an edge, one
  // with 10 and 9 (13.45) is not. An et of zero or less marks every pixel.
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

int DetectEdge1(int n, int et, const int* rh, const int* rv, const int* gh,
                const int* gv, const int* bh, const int* bv, int16_t* labels) {
  int count = 0;
  for (int i = 0; i < n; ++i) {
    // Values are compared with their sign: for et 20, a 20 passes and a -30 does not.
    const bool edge = rh[i] >= et || rv[i] >= et || gh[i] >= et ||
                      gv[i] >= et || bh[i] >= et || bv[i] >= et;
    count += Mark(edge, labels + i);
  }
  return count;
}

int DetectEdge2(int n, const int* rh, const int* rv, const int* gh,
                const int* gv, const int* bh, const int* bv, int16_t* labels) {
  int count = 0;
  for (int i = 0; i < n; ++i) {
    // Only exactly 1 counts as set; other nonzero values do not.
    const bool edge = rh[i] == 1 || rv[i] == 1 || gh[i] == 1 || gv[i] == 1 ||
                      bh[i] == 1 || bv[i] == 1;
    count += Mark(edge, labels + i);
  }
  return count;
}

int DetectEdge3(int n, int et, const int* rh, const int* rv, const int* gh,
                const int* gv, const int* bh, const int* bv, int16_t* labels) {
  // For et 10, t is about 56.57, which responses of 40 and 41 in one channel reach (57.28) and 40
  // and 39 do not (55.87).
  const double t = (static_cast<double>(et) * 4.0) * 1.4142135623730951;
  int count = 0;
  for (int i = 0; i < n; ++i) {
    // Rooted in single precision, compared in double.
    const bool edge =
        static_cast<double>(std::sqrt(ChannelSum(rh[i], rv[i]))) >= t ||
        static_cast<double>(std::sqrt(ChannelSum(gh[i], gv[i]))) >= t ||
        static_cast<double>(std::sqrt(ChannelSum(bh[i], bv[i]))) >= t;
    count += Mark(edge, labels + i);
  }
  return count;
}

int DetectEdge4(int n, const int* rh, const int* rv, const int* gh,
                const int* gv, const int* bh, const int* bv, int16_t* labels,
                double* likeness) {
  for (int i = 0; i < n; ++i) {
    labels[i] = kNotEdge;
    // Channel sums in single precision, widened, then added in double.
    const double s = (static_cast<double>(ChannelSum(rh[i], rv[i])) +
                      static_cast<double>(ChannelSum(gh[i], gv[i]))) +
                     static_cast<double>(ChannelSum(bh[i], bv[i]));
    // Six responses of 1020 give a root of about 2498.5, then 624.6 after the quarter, then 255.
    likeness[i] = std::sqrt(s) * 0.25 / 2.449489742783178;
  }
  return 0;
}

int DetectEdge5(int n, int et, const int* rh, const int* rv, const int* gh,
                const int* gv, const int* bh, const int* bv, int16_t* labels) {
  // The channels are pooled here: for et 10, t is about 97.98, so a lone response of 60 passes
  // DetectEdge3 but fails here.
  const double t = (static_cast<double>(et) * 4.0) * 2.449489742783178;
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const double m =
        static_cast<double>(std::sqrt(SixSum(i, rh, rv, gh, gv, bh, bv)));
    count += Mark(m >= t, labels + i);
  }
  return count;
}

int DetectEdge6(int n, int et, const int* rh, const int* rv, const int* gh,
                const int* gv, const int* bh, const int* bv, int16_t* labels) {
  // Threshold and root both stay in single precision, unlike DetectEdge5; widening only one side
  // could change ties.
  const float t = static_cast<float>(et) * 2.4494898f;
  int count = 0;
  for (int i = 0; i < n; ++i)
    count += Mark(std::sqrt(SixSum(i, rh, rv, gh, gv, bh, bv)) >= t, labels + i);
  return count;
}
