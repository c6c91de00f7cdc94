// Conversion of the working palette back to RGB palette bytes: the forward
// transform undone step by step in reverse order, one entry at a time.
#include "color/back_conversion.h"

#include <cmath>

#include "color/chroma_mixing.h"
#include "color/cie.h"
#include "common/numeric.h"

namespace {

// Inverse two-segment tone curve of a value on the 0..1 scale. Unlike the
// forward curve it chooses its segment by the value itself; the threshold is
// the forward curve's value at the byte 30.
double TwoSegmentInverse(double q) {
  if (q >= 0.05402696305877764) return pow(q, 0.7333333333333334) * 255;
  return pow(q / 0.14291364759577405, 2.2) * 255;
}

// Inverse S-shaped tone curve. The logarithm, the division by -a and the
// addition of 127.5 run in extended precision; q <= 0 gives NaN.
double SShapeInverse(double x, double a) {
  double E = exp(a * 127.5);
  double q = 255 / (x / (255 / (255 - 510 / (E + 1))) + 255 / (E + 1)) - 1;
  long double s = logl(static_cast<long double>(q)) / static_cast<long double>(-a) + 127.5L;
  return static_cast<double>(s);
}

struct Rgb {
  double r, g, b;
};

// Inverse YUV shared by cs 3, 8 and 9 (the two smallest terms are dropped).
Rgb InverseYuv(double w1, double w2, double w3) {
  double Y = F32(w1);
  double U = F32(w2) - 128;
  double V = F32(w3) - 128;
  return {1.4018452447105 * V + Y, Y - 0.34511790321824 * U - 0.71429038997809 * V,
          1.7710177314704 * U + Y};
}

// The inverse colour transform of cs: working values (after the inverse
// chroma step, scaling and lightness gamma) to channel values before the
// inverse channel gammas.
Rgb InverseColour(int cs, double w1, double w2, double w3, double a) {
  Rgb c{0, 0, 0};
  switch (cs) {
    case 0: c = {w3, w1, w2}; break;
    case 1: LABtoRGB(F32(w3), F32(w1), F32(w2), &c.r, &c.g, &c.b); break;
    case 2: LuvtoRGB(F32(w3), F32(w1), F32(w2), &c.r, &c.g, &c.b); break;
    case 3:
    case 9: c = InverseYuv(w1, w2, w3); break;
    case 4: {
      double y = F32(w1), c2 = F32(w2), c3 = F32(w3);
      double qR =
          (0.9998247134019967 * y - 4.4452970991771824e-05 * c2 + 1.7528659800326483 * c3) / 255;
      double qG = (1.0000893144198046 * y - 0.4320813565838843 * c2 - 0.89314419804726 * c3) / 255;
      double qB =
          (1.0000000115762946 * y + 2.213731098385467 * c2 - 0.00011576294529099052 * c3) / 255;
      c = {TwoSegmentInverse(qR), TwoSegmentInverse(qG), TwoSegmentInverse(qB)};
      break;
    }
    case 5: {
      // Rounded YUV constants; only blue carries the + 0.5.
      double Y = F32(w1);
      double U = F32(w2) - 128;
      double V = F32(w3) - 128;
      double red = 1.402 * V + Y;
      double green = Y - 0.34414 * U - 0.71414 * V;
      double blue = 1.772 * U + Y + 0.5;
      c = {SShapeInverse(red, a), SShapeInverse(green, a), SShapeInverse(blue, a)};
      break;
    }
    case 6: c = {SShapeInverse(w3, a), SShapeInverse(w1, a), SShapeInverse(w2, a)}; break;
    case 7:
      c = {TwoSegmentInverse(w3 / 255), TwoSegmentInverse(w1 / 255), TwoSegmentInverse(w2 / 255)};
      break;
    case 8: {
      Rgb m = InverseYuv(w1, w2, w3);
      c = {TwoSegmentInverse(m.r / 255), TwoSegmentInverse(m.g / 255),
           TwoSegmentInverse(m.b / 255)};
      break;
    }
    default: // refused by the driver before the quantizer runs
      break;
  }
  return c;
}

double InverseChannelGamma(double c, double gamma) { return pow(F32(c) / 255.0, 1 / gamma) * 255; }

} // namespace

BackConversion PrepareBackConversion(int cs, double r, double g, double b, double theta, double a,
                                     double gamma, double rgamma, double bgamma, double ygamma) {
  BackConversion bc{cs, r, g, b, 0, 0, a, gamma, rgamma, bgamma, ygamma};
  sincos(theta, &bc.sn, &bc.cn);
  return bc;
}

BackConvertedEntry BackConvertEntry(const BackConversion& bc, double w1, double w2, double w3) {
  BackConvertedEntry e;
  // The chroma divisors are the scale settings in single precision; W1 is
  // divided by g itself.
  const double v2 = w2 / F32(bc.b);
  const double v3 = w3 / F32(bc.r);
  if (bc.cs == 4 || bc.cs == 9) {
    MixChroma(kChromaUnmixing, v2, v3, &e.w2, &e.w3);
  } else {
    e.w3 = v3 * bc.cn - v2 * bc.sn;
    e.w2 = v2 * bc.cn + v3 * bc.sn;
  }
  e.w1 = pow(w1 / bc.g / 255, 1 / bc.ygamma) * 255;

  const Rgb c = InverseColour(bc.cs, e.w1, e.w2, e.w3, bc.a);
  e.cr = c.r;
  e.cg = c.g;
  e.cb = c.b;
  e.r = InverseChannelGamma(c.r, bc.rgamma);
  e.g = InverseChannelGamma(c.g, bc.gamma);
  e.b = InverseChannelGamma(c.b, bc.bgamma);
  return e;
}

void PaletteBackConversion(int K, double* W1pal, double* W2pal, double* W3pal,
                           JYUSHIN_INDEX<double>* records, uint8_t* palR, uint8_t* palG,
                           uint8_t* palB, int cs, double r, double g, double b, double theta,
                           double a, double gamma, double rgamma, double bgamma, double ygamma) {
  for (int i = 0; i < K; ++i) records[i] = {W1pal[i], W2pal[i], W3pal[i], i};

  const BackConversion bc =
      PrepareBackConversion(cs, r, g, b, theta, a, gamma, rgamma, bgamma, ygamma);
  for (int i = 0; i < K; ++i) {
    const BackConvertedEntry e = BackConvertEntry(bc, W1pal[i], W2pal[i], W3pal[i]);
    W1pal[i] = e.w1;
    W2pal[i] = e.w2;
    W3pal[i] = e.w3;
    palR[i] = ChannelToByte(e.r);
    palG[i] = ChannelToByte(e.g);
    palB[i] = ChannelToByte(e.b);
  }
}
