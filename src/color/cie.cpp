// RGB <-> CIE L*a*b* and L*u*v* for one colour. RGB is on the 0..255 scale and
// taken as linear; every sum is evaluated left to right as written.
#include "color/cie.h"

#include <cmath>

namespace {

// Lab companding: cube root above the (rounded) CIE threshold, linear below.
double LabF(double q) {
  if (q > 0.008856) return pow(q, 0.3333333333333333);
  return (903.2962962962963 * q + 16) / 116;
}

double LabFInverse(double p) {
  if (p > 0.20689303442296383) return pow(p, 3.0);
  return (p * 116 - 16) * 0.0011070564598794539;
}

// Reference chromaticity of the Luv side (illuminant D50, not D65).
constexpr double kUn = 0.20916022437054002;
constexpr double kVn = 0.48807327867129535;

} // namespace

void RGBtoLAB(double R, double G, double B, double* L, double* a, double* b) {
  // 242.36628 and 277.63227: the D65 white point on the 0..255 scale.
  double X = (0.412411 * R + 0.357585 * G + 0.180454 * B) / 242.36628;
  double Y = (0.212649 * R + 0.715169 * G + 0.072182 * B) / 255;
  double Z = (0.019332 * R + 0.119195 * G + 0.95039 * B) / 277.63227;
  double fx = LabF(X);
  double fy = LabF(Y);
  double fz = LabF(Z);
  *L = fy * 116 - 16;
  *a = (fx - fy) * 500;
  *b = (fy - fz) * 200;
}

void LABtoRGB(double L, double a, double b, double* R, double* G, double* B) {
  double fy = (L + 16) / 116;
  double fx = a / 500 + fy;
  double fz = fy - b / 200;
  double X = LabFInverse(fx) * 242.36628;
  double Y = LabFInverse(fy) * 255;
  double Z = LabFInverse(fz) * 277.63227;
  *R = 3.2408109640905 * X - 1.5373099569082 * Y - 0.49858604825854 * Z;
  *G = -0.96924116992192 * X + 1.8759664973723 * Y + 0.041553922456843 * Z;
  *B = 0.05563752111349 * X - 0.20400735547233 * Y + 1.0571298579506 * Z;
}

void RGBtoLuv(double R, double G, double B, double* L, double* u, double* v) {
  double X = (0.412453 * R + 0.35758 * G + 0.180423 * B) / 255;
  double Y = (0.212671 * R + 0.71516 * G + 0.072169 * B) / 255;
  double Z = (0.019334 * R + 0.119193 * G + 0.950227 * B) / 255;
  if (X == 0 && Y == 0 && Z == 0) { // black: u', v' would be 0/0
    *L = 0;
    *u = 0;
    *v = 0;
    return;
  }
  double d = 15 * Y + X + 3 * Z;
  double up = 4 * X / d;
  double vp = 9 * Y / d;
  double l =
      Y > 0.008856451679035631 ? pow(Y, 0.3333333333333333) * 116 - 16 : 903.2962962962963 * Y;
  *L = l;
  *u = (up - kUn) * (13 * l);
  *v = (vp - kVn) * (13 * l);
}

void LuvtoRGB(double L, double u, double v, double* R, double* G, double* B) {
  double Y;
  if (L > 8) {
    double t = (L + 16) / 116;
    Y = t * t * t;
  } else {
    Y = L / 903.2962962962963;
  }
  if (u == 0 && v == 0 && L == 0) {
    *R = 0;
    *G = 0;
    *B = 0;
    return;
  }
  // L = 0 with u or v non-zero divides by zero here; the caller sees inf/NaN.
  double vp = v / (13 * L) + kVn;
  double up = u / (13 * L) + kUn;
  double w = (up / vp) * Y;
  double X255 = w * 9 * 0.25 * 255;
  double Y255 = Y * 255;
  double Z255 = 3 * (Y / vp - (Y * 15 / 9 + w * 0.25)) * 255;
  *R = 3.2404813432005 * X255 - 1.5371515162713 * Y255 - 0.49853632616889 * Z255;
  *G = -0.96925494999657 * X255 + 1.8759900014899 * Y255 + 0.041555926558293 * Z255;
  *B = 0.055646639135177 * X255 - 0.20404133836651 * Y255 + 1.0573110696453 * Z255;
}
