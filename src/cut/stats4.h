// Box statistics in four dimensions, for images with alpha: a colour is its
// premultiplied working values and its alpha on an axis of its own. The 4x4
// covariance, its Jacobi eigen-decomposition and the principal axis follow
// the three-channel ones step for step, with one more row and column.
#pragma once

#include <cstdint>

#include "common/quad.h"

// Classical Jacobi on a symmetric 4x4 matrix, one rotation a step on the
// largest off-diagonal element (rows scanned in order, the first strictly
// greatest kept): D receives the eigenvalues on its diagonal, column k of V
// the eigenvector of D[k][k]. Returns 0 on convergence, 1 when
// max_rotations rotations were used up.
int Jacobi4(int max_rotations, double eps, const double A[4][4], double D[4][4], double V[4][4]);

// Jacobi4 with the solver settings of the three-channel cut; writes the
// axis of the first strictly greatest eigenvalue and that eigenvalue.
// Returns the solver's result.
int PrincipalAxis4(const double cov[4][4], Quad* axis, double* lambda);

// The projection of the centred colour d onto the axis, scaled to a unit axis.
inline double Project4(const Quad& axis, double norm, const Quad& d) {
  return (((axis[0] * d[0] + axis[1] * d[1]) + axis[2] * d[2]) + axis[3] * d[3]) / norm;
}
