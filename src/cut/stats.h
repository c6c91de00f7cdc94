// Box statistics and principal axis: sums, covariances, the 3x3 Jacobi eigen
// solver and the rotation that puts a colour in the frame of an axis.
// A pixel set is every pixel whose label equals (or differs from) a value;
// every set routine scans i = 0..n-1 in index order.
#pragma once

#include <array>
#include <cstdint>

using Triple = std::array<double, 3>;

Triple SumEquals(int n, const int16_t* labels, int16_t value, const double* p1,
                 const double* p2, const double* p3);
Triple SumNotEquals(int n, const int16_t* labels, int16_t value,
                    const double* p1, const double* p2, const double* p3);

// Population covariance (divided by the set's pixel count) of the selected
// pixels about `mean`, both triangles written.
void JacobiSetupEquals(int n, const int16_t* labels, int16_t value,
                       const double* p1, const double* p2, const double* p3,
                       const Triple& mean, double out[3][3]);
void JacobiSetupNotEquals(int n, const int16_t* labels, int16_t value,
                          const double* p1, const double* p2, const double* p3,
                          const Triple& mean, double out[3][3]);

// Classical Jacobi: D receives the eigenvalues on its diagonal, column k of V
// the eigenvector of D[k][k]. Returns 0 on convergence, 1 when max_rotations
// rotations were used up.
int Jacobi(int max_rotations, double eps, double A[3][3], double D[3][3],
           double S1[3][3], double V[3][3], double S2[3][3]);

// Index of the first strictly greatest of D[0][0], D[1][1], D[2][2].
int PrincipalIndex(const double D[3][3]);

// Rotated coordinates of colour (a, b, c) in the frame whose first axis is `axis`.
void kaiten_one(const double* axis, double a, double b, double c, double* o1,
                double* o2, double* o3);
void kaiten(int n, const double* axis, const double* x1, const double* x2,
            const double* x3, double* o1, double* o2, double* o3);
void kaitenEquals(int n, const double* axis, const double* x1, const double* x2,
                  const double* x3, const int16_t* labels, int16_t value,
                  double* o1, double* o2, double* o3);

// The rotation of kaiten_one, worked out once per axis so that a box's pixels
// can be turned without recomputing it; results are bit-identical to
// kaiten_one's.
struct AxisFrame {
  enum Kind { kGeneral, kIdentity, kHalfTurn } kind;
  double R[3][3]; // row i gives output i; used only by kGeneral
};
AxisFrame MakeAxisFrame(const double* axis);

inline void RotateInFrame(const AxisFrame& f, double a, double b, double c,
                          double* o1, double* o2, double* o3) {
  switch (f.kind) {
  case AxisFrame::kIdentity:
    *o1 = a, *o2 = b, *o3 = c;
    return;
  case AxisFrame::kHalfTurn:
    *o1 = -a, *o2 = b, *o3 = -c;
    return;
  default:
    *o1 = (f.R[0][0] * a + f.R[0][1] * b) + f.R[0][2] * c;
    *o2 = (f.R[1][0] * a + f.R[1][1] * b) + f.R[1][2] * c;
    *o3 = (f.R[2][0] * a + f.R[2][1] * b) + f.R[2][2] * c;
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

// Running sums of a pixel set, and of the six products of its colours
// centred on a mean; the set routines below add pixels through these, so any
// caller that adds the same pixels in the same order gets the same bits.
struct SumAccumulator {
  double s1 = 0, s2 = 0, s3 = 0;
  void Add(double a, double b, double c) {
    s1 += a;
    s2 += b;
    s3 += c;
  }
  Triple Sum() const { return {s1, s2, s3}; }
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
  // Divides by the pixel count; an empty set gives 0/0.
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

// Sum and covariance over an explicit pixel list. Visiting idx[0..m-1] in
// increasing pixel order adds the same terms in the same order as the label
// scans above, so the results are identical to theirs for the same set.
Triple SumList(int m, const int32_t* idx, const double* p1, const double* p2,
               const double* p3);
void JacobiSetupList(int m, const int32_t* idx, const double* p1,
                     const double* p2, const double* p3, const Triple& mean,
                     double out[3][3]);
