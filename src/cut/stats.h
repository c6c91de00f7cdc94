// Box statistics and principal axis: the running sums and covariance sums of
// a box, the 3x3 Jacobi eigen solver, the principal-axis choice and the
// rotation that puts a colour in the frame of an axis.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

using Triple = std::array<double, 3>;

// Running sums of a pixel set, and of the six products of its colours
// centred on a mean. Every sum and covariance of a box adds its terms as
// these do, so any caller that adds the same pixels in the same order gets
// the same bits.
struct SumAccumulator {
  // The first two sums in the lanes of a vector, each lane adding as its own
  // double would: one addition fewer a pixel.
  typedef double Pair __attribute__((vector_size(16)));
  Pair s12{0, 0};
  double s3 = 0;
  void Add(double a, double b, double c) {
    s12 += Pair{a, b};
    s3 += c;
  }
  // Add(p[0], p[1], p[2]), the first two read as a pair.
  void AddAt(const double* p) {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    s12 += v;
    s3 += p[2];
  }
  Triple Sum() const { return {s12[0], s12[1], s3}; }
};

struct CovarianceAccumulator {
  double s11 = 0, s12 = 0, s13 = 0, s22 = 0, s23 = 0, s33 = 0;
  int m = 0;
  void Add(const Triple& mean, double a, double b, double c) {
    double d1 = a - mean[0], d2 = b - mean[1], d3 = c - mean[2];
    s11 += d1 * d1;
    s12 += d1 * d2;
    s13 += d1 * d3;
    s22 += d2 * d2;
    s23 += d2 * d3;
    s33 += d3 * d3;
    ++m;
  }
  // Population covariance (divided by the pixel count), both triangles
  // written; an empty set gives 0/0.
  void Write(double out[3][3]) const {
    double dm = m;
    out[0][0] = s11 / dm;
    out[0][1] = out[1][0] = s12 / dm;
    out[0][2] = out[2][0] = s13 / dm;
    out[1][1] = s22 / dm;
    out[1][2] = out[2][1] = s23 / dm;
    out[2][2] = s33 / dm;
  }
};

// The solver settings every box uses. A 3x3 matrix needs a handful of
// rotations; the limit only stops a matrix whose rounding noise never falls
// below the tolerance.
inline constexpr int kJacobiMaxRotations = 1000;
// Off-diagonal magnitude below which a matrix counts as diagonal.
inline constexpr double kJacobiTolerance = 1e-10;

// Classical Jacobi: D receives the eigenvalues on its diagonal, column k of V
// the eigenvector of D[k][k]. Returns 0 on convergence, 1 when max_rotations
// rotations were used up.
int Jacobi(int max_rotations, double eps, double A[3][3], double D[3][3], double S1[3][3],
           double V[3][3], double S2[3][3]);

// Index of the first strictly greatest of D[0][0], D[1][1], D[2][2].
int PrincipalIndex(const double D[3][3]);

// Jacobi with the settings above; writes the principal axis and its
// eigenvalue. Returns the solver's result.
int PrincipalAxis(double cov[3][3], double axis[3], double* lambda);

// The rotation that turns `axis` onto the first coordinate axis (Rodrigues'
// formula about the axis across both), worked out once per axis so that a
// box's pixels can be turned without recomputing it. The first rotated
// coordinate is the projection onto the unit axis.
struct AxisFrame {
  enum Kind { kGeneral, kIdentity, kHalfTurn } kind;
  double R[3][3]; // row i gives output i; used only by kGeneral
};
AxisFrame MakeAxisFrame(const double* axis);

// The rotation of a kGeneral frame.
inline void RotateByMatrix(const double R[3][3], double a, double b, double c, double* o1,
                           double* o2, double* o3) {
  *o1 = (R[0][0] * a + R[0][1] * b) + R[0][2] * c;
  *o2 = (R[1][0] * a + R[1][1] * b) + R[1][2] * c;
  *o3 = (R[2][0] * a + R[2][1] * b) + R[2][2] * c;
}

inline void RotateInFrame(const AxisFrame& f, double a, double b, double c, double* o1, double* o2,
                          double* o3) {
  switch (f.kind) {
    case AxisFrame::kIdentity: *o1 = a, *o2 = b, *o3 = c; return;
    case AxisFrame::kHalfTurn: *o1 = -a, *o2 = b, *o3 = -c; return;
    default: RotateByMatrix(f.R, a, b, c, o1, o2, o3);
  }
}

// The first rotated coordinate alone (the projection onto the axis).
inline double ProjectInFrame(const AxisFrame& f, double a, double b, double c) {
  switch (f.kind) {
    case AxisFrame::kIdentity: return a;
    case AxisFrame::kHalfTurn: return -a;
    default: return (f.R[0][0] * a + f.R[0][1] * b) + f.R[0][2] * c;
  }
}
