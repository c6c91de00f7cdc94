// Forward colour transform of the byte planes into the working planes.
//
// Everything a channel goes through before the channels meet (channel gamma,
// tone curve, single-precision rounding, and for the RGB spaces even the
// rotation products and the lightness gamma) depends on one byte only, so it is
// computed once per byte value into 256-entry tables with the exact expression.
// The per-pixel loops only combine table entries, in the left-to-right order
// of each sum. The quantizer runs it once per distinct colour.
#include "color/transform.h"

#include <cmath>
#include <vector>

#include "color/chroma_mixing.h"
#include "color/cie.h"
#include "common/numeric.h"

namespace {

using Table = double[256];

double ChannelGamma(int c, double gamma) { return pow(c / 255.0, gamma) * 255; }

// Two-segment tone curve of a channel value cp whose byte was c. The segment is
// chosen by the byte, not by cp (they differ once the channel gamma is not 1);
// the stored thresholds c/255 >= 0.1176470588... select exactly c >= 30.
double TwoSegment(double cp, int c) {
  double x = cp / 255;
  if (c >= 30) return pow(x, 1.3636363636363635) * 255;
  return pow(x, 0.45454545454545453) * 255 * 0.1429136476;
}

// Logistic curve through (0, 0) and (255, 255); a = 0 gives 0/0.
double SShape(double cp, double a) {
  double E = exp(a * 127.5);
  double e = exp((cp - 127.5) * (-a));
  return (255 / (e + 1) - 255 / (E + 1)) * 255 / (255 - 510 / (E + 1));
}

// The channel value the colour transform of `cs` starts from.
double ChannelInput(int cs, int c, double gamma, double a) {
  double cp = ChannelGamma(c, gamma);
  switch (cs) {
    case 3:
    case 9: return F32(cp);
    case 5: return F32(SShape(cp, a));
    case 6: return SShape(cp, a);
    case 7: return TwoSegment(cp, c);
    case 4:
    case 8: return F32(TwoSegment(cp, c));
    default: return cp; // 0, 1, 2
  }
}

// Lightness gamma; pow(x, 1.0) is x exactly (a platform check), so the call is
// skipped then.
inline double LightnessGamma(double w1, double ygamma) {
  double x = w1 / 255;
  if (ygamma != 1.0) x = pow(x, ygamma);
  return x * 255;
}

struct Params {
  double ygamma, r, g, b, sn, cn;
  bool mixing; // cs 4 and 9: fixed chroma mixing instead of the rotation
};

// Chroma step, lightness gamma and scaling of one pixel.
inline void Finish(const Params& p, double w1, double w2, double w3, double* W1, double* W2,
                   double* W3) {
  double n2, n3;
  if (p.mixing) {
    MixChroma(kChromaMixing, w2, w3, &n2, &n3);
  } else {
    n2 = w2 * p.cn - w3 * p.sn;
    n3 = w2 * p.sn + w3 * p.cn;
  }
  *W1 = LightnessGamma(w1, p.ygamma) * p.g;
  *W3 = n3 * p.r;
  *W2 = n2 * p.b;
}

// The space functions write pixel i's values to W1[i * kStride] (and W2,
// W3 alike): planes with stride 1, or the three of each pixel side by side
// with stride 3.

// cs 0, 6, 7: each working axis is one channel, so W1 is a table of G and the
// rotation products are tables of B and R.
template <int kStride>
void RgbSpace(int n, const uint8_t* R, const uint8_t* G, const uint8_t* B, double* W1, double* W2,
              double* W3, const Table& vr, const Table& vg, const Table& vb, const Params& p) {
  Table w1, bc, bs, rc, rs;
  for (int c = 0; c < 256; ++c) {
    w1[c] = LightnessGamma(vg[c], p.ygamma) * p.g;
    bc[c] = vb[c] * p.cn;
    bs[c] = vb[c] * p.sn;
    rc[c] = vr[c] * p.cn;
    rs[c] = vr[c] * p.sn;
  }
  for (int i = 0; i < n; ++i) {
    W1[i * kStride] = w1[G[i]];
    W2[i * kStride] = (bc[B[i]] - rs[R[i]]) * p.b;
    W3[i * kStride] = (bs[B[i]] + rc[R[i]]) * p.r;
  }
}

// The 3x3 matrices of the luma/chroma spaces, rows W1, W2, W3. The signs are
// part of the left-to-right sums: W2 = m[1][0]*R - m[1][1]*G + m[1][2]*B and
// W3 = m[2][0]*R - m[2][1]*G - m[2][2]*B, each plus the offset.
struct Matrix {
  double m[3][3];
  double offset;
};
constexpr Matrix kYuv = {
    {{0.29891, 0.58661, 0.11448}, {-0.16874, 0.33126, 0.5}, {0.5, 0.41869, 0.08131}}, 128};
constexpr Matrix kGcs = {{{0.2989, 0.5866, 0.1145}, {-0.135, 0.265, 0.4}, {0.4, 0.3346, 0.0653}},
                         0};

// cs 3, 4, 5, 8, 9. Without an offset none is added (x + 0 would turn -0 into +0).
template <bool kOffset, int kStride>
void MatrixSpace(int n, const uint8_t* R, const uint8_t* G, const uint8_t* B, double* W1,
                 double* W2, double* W3, const Table& vr, const Table& vg, const Table& vb,
                 const Matrix& M, const Params& p) {
  Table t[3][3];
  for (int c = 0; c < 256; ++c) {
    for (int row = 0; row < 3; ++row) {
      t[row][0][c] = M.m[row][0] * vr[c];
      t[row][1][c] = M.m[row][1] * vg[c];
      t[row][2][c] = M.m[row][2] * vb[c];
    }
  }
  const double off = M.offset;
  for (int i = 0; i < n; ++i) {
    int cr = R[i], cg = G[i], cb = B[i];
    double y = t[0][0][cr] + t[0][1][cg] + t[0][2][cb];
    double u = t[1][0][cr] - t[1][1][cg] + t[1][2][cb];
    double v = t[2][0][cr] - t[2][1][cg] - t[2][2][cb];
    if constexpr (kOffset) {
      u = u + off;
      v = v + off;
    }
    Finish(p, y, u, v, &W1[i * kStride], &W2[i * kStride], &W3[i * kStride]);
  }
}

// cs 1 and 2: the CIE conversion writes L* to W3 and the chroma pair to W1, W2.
template <void (*Convert)(double, double, double, double*, double*, double*), int kStride>
void CieSpace(int n, const uint8_t* R, const uint8_t* G, const uint8_t* B, double* W1, double* W2,
              double* W3, const Table& vr, const Table& vg, const Table& vb, const Params& p) {
  for (int i = 0; i < n; ++i) {
    double l, c1, c2;
    Convert(vr[R[i]], vg[G[i]], vb[B[i]], &l, &c1, &c2);
    Finish(p, c1, c2, l, &W1[i * kStride], &W2[i * kStride], &W3[i * kStride]);
  }
}

template <int kStride>
void Transform(int n, const uint8_t* R, const uint8_t* G, const uint8_t* B, double* W1, double* W2,
               double* W3, int cs, double rgamma, double gamma, double bgamma, double ygamma,
               double a, double theta, double r, double g, double b) {
  Table vr, vg, vb;
  for (int c = 0; c < 256; ++c) {
    vr[c] = ChannelInput(cs, c, rgamma, a);
    vg[c] = ChannelInput(cs, c, gamma, a);
    vb[c] = ChannelInput(cs, c, bgamma, a);
  }
  Params p;
  p.ygamma = ygamma;
  p.r = r;
  p.g = g;
  p.b = b;
  sincos(theta, &p.sn, &p.cn);
  p.mixing = (cs == 4 || cs == 9);

  switch (cs) {
    case 0:
    case 6:
    case 7: RgbSpace<kStride>(n, R, G, B, W1, W2, W3, vr, vg, vb, p); break;
    case 1: CieSpace<RGBtoLAB, kStride>(n, R, G, B, W1, W2, W3, vr, vg, vb, p); break;
    case 2: CieSpace<RGBtoLuv, kStride>(n, R, G, B, W1, W2, W3, vr, vg, vb, p); break;
    case 4: MatrixSpace<false, kStride>(n, R, G, B, W1, W2, W3, vr, vg, vb, kGcs, p); break;
    default: // 3, 5, 8, 9
      MatrixSpace<true, kStride>(n, R, G, B, W1, W2, W3, vr, vg, vb, kYuv, p);
      break;
  }
}

} // namespace

void ForwardTransform(int n, const uint8_t* R, const uint8_t* G, const uint8_t* B, double* W1,
                      double* W2, double* W3, int cs, double rgamma, double gamma, double bgamma,
                      double ygamma, double a, double theta, double r, double g, double b) {
  Transform<1>(n, R, G, B, W1, W2, W3, cs, rgamma, gamma, bgamma, ygamma, a, theta, r, g, b);
}

void ForwardTransformInterleaved(int n, const uint8_t* R, const uint8_t* G, const uint8_t* B,
                                 double* W, int cs, double rgamma, double gamma, double bgamma,
                                 double ygamma, double a, double theta, double r, double g,
                                 double b) {
  Transform<3>(n, R, G, B, W, W + 1, W + 2, cs, rgamma, gamma, bgamma, ygamma, a, theta, r, g, b);
}
