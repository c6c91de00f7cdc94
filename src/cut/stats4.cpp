/*
 * Diagonalises a symmetric 4x4 matrix by repeated plane rotations and picks out its dominant
 * direction. Each rotation updates D and is accumulated in V, so their columns stay matched. The
 * axis is read even when the rotation limit was reached.
 */
#include "cut/stats4.h"

#include <cmath>

#include "cut/stats.h"

int Jacobi4(int max_rotations, double eps, const double A[4][4], double D[4][4], double V[4][4]) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      D[i][j] = A[i][j];
      V[i][j] = i == j ? 1.0 : 0.0;
    }
  for (int step = 0; step < max_rotations; ++step) {
    int p = 0, q = 1;
    double best = 0;
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k)
        if (j != k && std::fabs(D[j][k]) > best) best = std::fabs(D[j][k]), p = j, q = k;
    // With a positive eps, passing this test means D[p][q] is nonzero, so beta below cannot be
    // zero.
    if (eps > best) return 0;
    const double alpha = (D[p][p] - D[q][q]) * 0.5;
    const double beta = std::sqrt(D[p][q] * D[p][q] + alpha * alpha);
    double s = std::sqrt((1 - std::fabs(alpha) / beta) * 0.5);
    // The sign of s must oppose that of D[p][q] * alpha for the pair to cancel: diagonals 3 and 1
    // with off-diagonal 1 give s about -0.383 and new diagonals 3.414 and 0.586.
    if (-D[p][q] * alpha < 0) s = -s;
    const double c = std::sqrt(1 - s * s);
    // Built apart from D because each new entry needs the old values of both p and q.
    double T[4][4];
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) T[i][j] = D[i][j];
    T[p][p] = D[q][q] * (s * s) + D[p][p] * (c * c) - 2 * D[p][q] * s * c;
    T[q][q] = 2 * D[p][q] * s * c + D[p][p] * (s * s) + D[q][q] * (c * c);
    T[p][q] = T[q][p] = 0;
    for (int k = 0; k < 4; ++k) {
      if (k == p || k == q) continue;
      T[p][k] = D[p][k] * c - D[q][k] * s;
      T[q][k] = D[q][k] * c + D[p][k] * s;
      T[k][p] = D[k][p] * c - D[k][q] * s;
      T[k][q] = D[k][q] * c + D[k][p] * s;
    }
    for (int r = 0; r < 4; ++r) {
      const double vp = V[r][p], vq = V[r][q];
      V[r][p] = vp * c - vq * s;
      V[r][q] = vq * c + vp * s;
    }
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) D[i][j] = T[i][j];
  }
  return 1;
}

int PrincipalAxis4(const double cov[4][4], Quad* axis, double* lambda) {
  double D[4][4], V[4][4];
  const int result = Jacobi4(kJacobiMaxRotations, kJacobiTolerance, cov, D, V);
  int k = 0;
  double best = -1e18;
  for (int i = 0; i < 4; ++i)
    if (D[i][i] > best) best = D[i][i], k = i;
  for (int i = 0; i < 4; ++i) (*axis)[i] = V[i][k];
  *lambda = best;
  return result;
}
