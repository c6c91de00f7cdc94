// Straightforward forward transform, step by step over gamma planes.
#include "color/forward_reference.h"

#include <cmath>
#include <vector>

#include "color/cie.h"

namespace {

// Drops a value to float precision and widens it again, so the matrices below work in double on
// float-rounded inputs. Leaving it out changes the low digits.
double F32(double x) { return static_cast<double>(static_cast<float>(x)); }

// The segment is chosen by the original byte c, but the power is applied to the gamma-corrected
// cp. With gamma 1.1, byte 30 has cp of about 24.2 and still takes the upper segment, giving about
// 10.3.
double T(double cp, int c, double threshold) {
  double x = cp / 255;
  if (c / 255.0 >= threshold) return pow(x, 1.3636363636363635) * 255;
  return pow(x, 0.45454545454545453) * 255 * 0.1429136476;
}

// A logistic curve rescaled to keep the ends: cp 0 gives 0 and cp 255 gives 255. E must be exp(a *
// 127.5) for the same a, and a must not be 0, which would make this 0/0.
double S(double cp, double E, double a) {
  double e = exp((cp - 127.5) * (-a));
  return (255 / (e + 1) - 255 / (E + 1)) * 255 / (255 - 510 / (E + 1));
}

// The luma weights add up to 1 and each chroma row to 0, so a grey v gives (v, 128, 128).
void Yuv(double Rm, double Gm, double Bm, double* w1, double* w2, double* w3) {
  *w1 = 0.29891 * Rm + 0.58661 * Gm + 0.11448 * Bm;
  *w2 = -0.16874 * Rm - 0.33126 * Gm + 0.5 * Bm + 128;
  *w3 = 0.5 * Rm - 0.41869 * Gm - 0.08131 * Bm + 128;
}

} // namespace

void ForwardTransformReference(int n, const uint8_t* R, const uint8_t* G, const uint8_t* B,
                               double* W1, double* W2, double* W3, int cs, double rgamma,
                               double gamma, double bgamma, double ygamma, double a, double theta,
                               double r, double g, double b) {
  std::vector<double> Rp(n), Gp(n), Bp(n);
  for (int i = 0; i < n; ++i) {
    Rp[i] = pow(R[i] / 255.0, rgamma) * 255;
    Gp[i] = pow(G[i] / 255.0, gamma) * 255;
    Bp[i] = pow(B[i] / 255.0, bgamma) * 255;
  }
  const double E = exp(a * 127.5);
  const double t4 = 0.11764705882352941, t78 = 0.1176470588;
  for (int i = 0; i < n; ++i) {
    switch (cs) {
      case 0:
        W1[i] = Gp[i];
        W2[i] = Bp[i];
        W3[i] = Rp[i];
        break;
      // Lightness goes to W3 and a* to W1, so the ygamma step below acts on a*, which can be
      // negative; a fractional ygamma then gives NaN.
      case 1: RGBtoLAB(Rp[i], Gp[i], Bp[i], &W3[i], &W1[i], &W2[i]); break;
      case 2: RGBtoLuv(Rp[i], Gp[i], Bp[i], &W3[i], &W1[i], &W2[i]); break;
      case 3:
      case 9: Yuv(F32(Rp[i]), F32(Gp[i]), F32(Bp[i]), &W1[i], &W2[i], &W3[i]); break;
      case 5:
        Rp[i] = S(Rp[i], E, a);
        Gp[i] = S(Gp[i], E, a);
        Bp[i] = S(Bp[i], E, a);
        Yuv(F32(Rp[i]), F32(Gp[i]), F32(Bp[i]), &W1[i], &W2[i], &W3[i]);
        break;
      case 6:
        W1[i] = S(Gp[i], E, a);
        W2[i] = S(Bp[i], E, a);
        W3[i] = S(Rp[i], E, a);
        break;
      case 7:
        W1[i] = T(Gp[i], G[i], t78);
        W2[i] = T(Bp[i], B[i], t78);
        W3[i] = T(Rp[i], R[i], t78);
        break;
      case 8:
        Rp[i] = T(Rp[i], R[i], t78);
        Gp[i] = T(Gp[i], G[i], t78);
        Bp[i] = T(Bp[i], B[i], t78);
        Yuv(F32(Rp[i]), F32(Gp[i]), F32(Bp[i]), &W1[i], &W2[i], &W3[i]);
        break;
      case 4: {
        Rp[i] = T(Rp[i], R[i], t4);
        Gp[i] = T(Gp[i], G[i], t4);
        Bp[i] = T(Bp[i], B[i], t4);
        double Rm = F32(Rp[i]), Gm = F32(Gp[i]), Bm = F32(Bp[i]);
        W1[i] = 0.2989 * Rm + 0.5866 * Gm + 0.1145 * Bm;
        W2[i] = -0.135 * Rm - 0.265 * Gm + 0.4 * Bm;
        W3[i] = 0.4 * Rm - 0.3346 * Gm - 0.0653 * Bm;
        break;
      }
    }
  }
  double sn, cn;
  sincos(theta, &sn, &cn);
  for (int i = 0; i < n; ++i) {
    // Both old values are saved first, because the new W3 needs W2 from before it is overwritten.
    double w2 = W2[i], w3 = W3[i];
    if (cs == 4 || cs == 9) {
      W2[i] = 0.941996495 * w2 + 0.13632709 * w3;
      W3[i] = 0.118202579 * w2 + 1.201426141 * w3;
    } else {
      W2[i] = w2 * cn - w3 * sn;
      W3[i] = w2 * sn + w3 * cn;
    }
  }
  for (int i = 0; i < n; ++i) W1[i] = pow(W1[i] / 255, ygamma) * 255;
  for (int i = 0; i < n; ++i) {
    // The weights come last, after rotation and ygamma, so an inverse has to divide them out
    // first.
    W1[i] = W1[i] * g;
    W3[i] = W3[i] * r;
    W2[i] = W2[i] * b;
  }
}
