// CIE L*a*b* of sRGB colours and the CIEDE2000 colour difference.
#include "color/ciede2000.h"

#include <array>
#include <cmath>
#include <numbers>

namespace {

// Bytes 0 to 10 take the linear segment and the rest the power: 10 / 255 is 0.0392, below the
// threshold, and 11 / 255 is 0.0431, above it.
std::array<double, 256> MakeLinearTable() {
  std::array<double, 256> t{};
  for (int v = 0; v < 256; ++v) {
    const double c = v / 255.0;
    t[v] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  }
  return t;
}

// Filled during static initialization, so initializers of static objects in other files must not
// depend on it.
const std::array<double, 256> kLinear = MakeLinearTable();

// RGB to XYZ from the sRGB primaries (0.64, 0.33), (0.30, 0.60), (0.15, 0.06)
// and the D65 white (0.3127, 0.3290); each row sums to the white's X, Y, Z.
constexpr double kM[3][3] = {{0.412390799266, 0.357584339384, 0.180480788402},
                             {0.212639005872, 0.715168678768, 0.072192315361},
                             {0.019330818716, 0.119194779795, 0.950532152250}};
constexpr double kWhiteX = 0.3127 / 0.3290;
constexpr double kWhiteZ = (1 - 0.3127 - 0.3290) / 0.3290;

// The branches meet at t = d^3, where both give 6/29 (the linear one as 2/29 + 4/29). At t = 0 the
// result is 4/29, which makes L* of black 116 * 4/29 - 16 = 0.
double LabF(double t) {
  constexpr double d = 6.0 / 29.0;
  return t > d * d * d ? std::cbrt(t) : t / (3 * (d * d)) + 4.0 / 29.0;
}

constexpr double kDeg = std::numbers::pi / 180;

double Pow7(double c) {
  const double c3 = c * c * c;
  return c3 * c3 * c;
}

// Hue angle in degrees in [0, 360); 0 where a and b are both zero.
double HueDegrees(double b, double a) {
  if (a == 0 && b == 0) return 0;
  const double h = std::atan2(b, a) / kDeg;
  return h < 0 ? h + 360 : h;
}

} // namespace

double SrgbToLinear(uint8_t v) { return kLinear[v]; }

Lab SrgbToLab(uint8_t r, uint8_t g, uint8_t b) {
  const double R = kLinear[r], G = kLinear[g], B = kLinear[b];
  const double X = kM[0][0] * R + kM[0][1] * G + kM[0][2] * B;
  const double Y = kM[1][0] * R + kM[1][1] * G + kM[1][2] * B;
  const double Z = kM[2][0] * R + kM[2][1] * G + kM[2][2] * B;
  const double fx = LabF(X / kWhiteX), fy = LabF(Y), fz = LabF(Z / kWhiteZ);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double CIEDE2000(const Lab& x, const Lab& y) {
  constexpr double k25to7 = 6103515625.0; // 25^7
  const double C1 = std::sqrt(x.a * x.a + x.b * x.b);
  const double C2 = std::sqrt(y.a * y.a + y.b * y.b);
  const double Cbar7 = Pow7((C1 + C2) / 2);
  // Both colours share this factor, taken from their mean chroma: it nears 0.5 for greys, is about
  // 0.146 at chroma 25 and fades to 0 for vivid colours.
  const double G = 0.5 * (1 - std::sqrt(Cbar7 / (Cbar7 + k25to7)));
  const double a1 = (1 + G) * x.a, a2 = (1 + G) * y.a;
  const double Cp1 = std::sqrt(a1 * a1 + x.b * x.b);
  const double Cp2 = std::sqrt(a2 * a2 + y.b * y.b);
  const double hp1 = HueDegrees(x.b, a1), hp2 = HueDegrees(y.b, a2);

  const double dL = y.L - x.L;
  const double dC = Cp2 - Cp1;
  // With a zero chroma the hue is undefined: its difference counts as 0 and
  // the mean hue is the other colour's.
  const bool achromatic = Cp1 * Cp2 == 0;
  // Brought to the shorter way round the circle: hues 350 and 10 give -340, which becomes 20.
  double dh = hp2 - hp1;
  if (achromatic)
    dh = 0;
  else if (dh > 180)
    dh -= 360;
  else if (dh < -180)
    dh += 360;
  // Turns the angle into a length comparable with dL and dC: two chromas of 10 that are 60 degrees
  // apart give 10.
  const double dH = 2 * std::sqrt(Cp1 * Cp2) * std::sin(dh * kDeg / 2);

  const double Lbar = (x.L + y.L) / 2;
  const double Cpbar = (Cp1 + Cp2) / 2;
  // For a zero chroma the sum already is the other colour's hue, since HueDegrees gave 0, so it
  // must not be halved. Otherwise the mean lies on the shorter arc: 340 and 10 sum to 350 and give
  // 355, not 175.
  double hbar = hp1 + hp2;
  if (!achromatic) {
    if (std::fabs(hp1 - hp2) <= 180)
      hbar /= 2;
    else if (hbar < 360)
      hbar = (hbar + 360) / 2;
    else
      hbar = (hbar - 360) / 2;
  }
  const double T = 1 - 0.17 * std::cos((hbar - 30) * kDeg) + 0.24 * std::cos(2 * hbar * kDeg) +
                   0.32 * std::cos((3 * hbar + 6) * kDeg) - 0.20 * std::cos((4 * hbar - 63) * kDeg);
  // Peaks at 30 for a mean hue of 275 and falls to about 11 at 250 or 300, so RT matters only
  // around blue.
  const double dTheta = 30 * std::exp(-((hbar - 275) / 25) * ((hbar - 275) / 25));
  const double Cpbar7 = Pow7(Cpbar);
  const double RC = 2 * std::sqrt(Cpbar7 / (Cpbar7 + k25to7));
  const double L50 = (Lbar - 50) * (Lbar - 50);
  const double SL = 1 + 0.015 * L50 / std::sqrt(20 + L50);
  const double SC = 1 + 0.045 * Cpbar;
  const double SH = 1 + 0.015 * Cpbar * T;
  const double RT = -std::sin(2 * dTheta * kDeg) * RC;

  const double tL = dL / SL, tC = dC / SC, tH = dH / SH;
  // The cross term can be negative, but RT stays within about 1.73 of zero, below 2, so it cannot
  // outweigh tC and tH squared and the root's argument stays non-negative.
  return std::sqrt(tL * tL + tC * tC + tH * tH + RT * tC * tH);
}
