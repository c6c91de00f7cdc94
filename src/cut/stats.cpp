// Box statistics and principal axis: the 3x3 Jacobi eigen solver, the
// principal-axis choice and the axis frame.
#include "cut/stats.h"

#include <cmath>

namespace {

// Below every variance, so the first axis wins unless a later eigenvalue is
// strictly greater.
constexpr double kNoEigenvalue = -1e18;

void Copy3(const double from[3][3], double to[3][3]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) to[r][c] = from[r][c];
}

} // namespace

int Jacobi(int max_rotations, double eps, double A[3][3], double D[3][3], double S1[3][3],
           double V[3][3], double S2[3][3]) {
  Copy3(A, D);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) V[r][c] = r == c ? 1.0 : 0.0;

  for (int it = 0; it < max_rotations; ++it) {
    // Largest off-diagonal magnitude, first met wins; a NaN never wins, so a
    // matrix of NaNs counts as converged.
    double best = 0;
    int p = 0, q = 1;
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        if (j != k && std::fabs(D[j][k]) > best) {
          best = std::fabs(D[j][k]);
          p = j;
          q = k;
        }
    if (eps > best) return 0;

    int k = 3 - p - q;
    double alpha = (D[p][p] - D[q][q]) * 0.5;
    double beta = std::sqrt(D[p][q] * D[p][q] + alpha * alpha);
    double s = std::sqrt((1 - std::fabs(alpha) / beta) * 0.5);
    if (-D[p][q] * alpha < 0) s = -s;
    double c = std::sqrt(1 - s * s);

    double(*T)[3] = S1;
    T[p][p] = D[q][q] * (s * s) + D[p][p] * (c * c) - ((2 * D[p][q]) * s) * c;
    T[q][q] = ((2 * D[p][q]) * s) * c + D[p][p] * (s * s) + D[q][q] * (c * c);
    T[p][q] = T[q][p] = 0;
    T[p][k] = D[p][k] * c - D[q][k] * s;
    T[q][k] = D[q][k] * c + D[p][k] * s;
    T[k][p] = D[k][p] * c - D[k][q] * s;
    T[k][q] = D[k][q] * c + D[k][p] * s;
    T[k][k] = D[k][k];

    double(*W)[3] = S2;
    for (int r = 0; r < 3; ++r) {
      W[r][p] = V[r][p] * c - V[r][q] * s;
      W[r][q] = V[r][q] * c + V[r][p] * s;
      W[r][k] = V[r][k];
    }
    Copy3(T, D);
    Copy3(W, V);
  }
  return 1;
}

int PrincipalAxis(double cov[3][3], double axis[3], double* lambda) {
  double D[3][3], S1[3][3], V[3][3], S2[3][3];
  int rc = Jacobi(kJacobiMaxRotations, kJacobiTolerance, cov, D, S1, V, S2);
  if (rc > 0) return rc;
  int k = PrincipalIndex(D);
  axis[0] = V[0][k];
  axis[1] = V[1][k];
  axis[2] = V[2][k];
  *lambda = D[k][k];
  return 0;
}

int PrincipalIndex(const double D[3][3]) {
  int index = 0;
  double best = kNoEigenvalue;
  for (int k = 0; k < 3; ++k)
    if (D[k][k] > best) {
      best = D[k][k];
      index = k;
    }
  return index;
}

AxisFrame MakeAxisFrame(const double* axis) {
  AxisFrame f{};
  double u1 = axis[0], u2 = axis[1], u3 = axis[2];
  double N = u1 * u1 + u2 * u2 + u3 * u3;
  double M = u2 * u2 + u3 * u3;
  if (M == 0) {
    // The axis lies on the first coordinate axis: nothing to turn, or a
    // half-turn about the second axis when it points the other way.
    f.kind = u1 > 0 ? AxisFrame::kIdentity : AxisFrame::kHalfTurn;
    return f;
  }
  f.kind = AxisFrame::kGeneral;
  double cs = u1 / std::sqrt(N);
  double sn = std::sqrt(M / N);
  double r = 1 - cs;
  double k1 = u3 / std::sqrt(M);
  double k2 = -u2 / std::sqrt(M);
  // Rodrigues' formula with k0 = 0. Each entry keeps the grouping of the
  // rotation worked out for one colour (k2*sn and k1*k2 as single factors),
  // so a row applied to (a, b, c) gives the bits of that direct evaluation.
  f.R[0][0] = cs;
  f.R[0][1] = -(k2 * sn);
  f.R[0][2] = k1 * sn;
  f.R[1][0] = k2 * sn;
  f.R[1][1] = cs + (k1 * k1) * r;
  f.R[1][2] = (k1 * k2) * r;
  f.R[2][0] = -k1 * sn;
  f.R[2][1] = (k1 * k2) * r;
  f.R[2][2] = cs + (k2 * k2) * r;
  return f;
}
