// Box sums and covariances, the Jacobi solver, the principal-axis choice and
// the rotation onto an axis, against worked values and the plain label scans
// and per-colour rotation.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "colour_image.h"
#include "cut/priority.h"
#include "cut/stats.h"
#include "reference.h"

namespace {

struct Matrices {
  double A[3][3], D[3][3], S1[3][3], V[3][3], S2[3][3];
};

int RunJacobi(Matrices& m, int maxRot = 1000, double eps = 1e-10) {
  return Jacobi(maxRot, eps, m.A, m.D, m.S1, m.V, m.S2);
}

Matrices With(const double a[3][3]) {
  Matrices m{};
  std::memcpy(m.A, a, sizeof m.A);
  return m;
}

// Exact comparison of 3x3 results, bit by bit (so -0 differs from 0).
void ExpectBits(const double got[3][3], const double want[3][3], const char* what) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(std::bit_cast<uint64_t>(got[r][c]), std::bit_cast<uint64_t>(want[r][c]))
          << what << "[" << r << "][" << c << "] = " << std::hexfloat << got[r][c] << ", want "
          << want[r][c];
}

// Covariance of the pixels idx of the planes, as the cut computes it.
void Covariance(const std::vector<int32_t>& idx, const std::vector<double>& p1,
                const std::vector<double>& p2, const std::vector<double>& p3, const Triple& mean,
                double out[3][3]) {
  const OneBox b = LayoutOf(idx, p1, p2, p3, {}, PriorityParams{1, 6, 2, 1, 1});
  BoxCovariance(b.layout, b.span, mean, out);
}

TEST(BoxCovariance, SingleColourSet) {
  // Pixels 1, 2 and 4 form the box and share one colour; the others differ.
  const std::vector<double> p1 = {9, 2, 2, 100, 2, 7}, p2 = {1, 4, 4, 100, 4, 8},
                            p3 = {5, 6, 6, 100, 6, 9};
  double cov[3][3];
  Covariance({1, 2, 4}, p1, p2, p3, Triple{2, 4, 6}, cov);
  for (auto& row : cov)
    for (double v : row) EXPECT_EQ(v, 0);
}

TEST(BoxCovariance, PopulationCovarianceBothTriangles) {
  // Points (0,0,0), (2,0,2), (4,3,1), without pixel 1; mean (2,1,1).
  const std::vector<double> p1 = {0, 50, 2, 4}, p2 = {0, 50, 0, 3}, p3 = {0, 50, 2, 1};
  double cov[3][3];
  Covariance({0, 2, 3}, p1, p2, p3, Triple{2, 1, 1}, cov);
  const double want[3][3] = {{8.0 / 3, 2, 2.0 / 3}, {2, 2, 0}, {2.0 / 3, 0, 2.0 / 3}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(cov[r][c], want[r][c]) << r << c;
}

TEST(BoxCovariance, RepeatedColoursMatchLabelScansToTheBit) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> u(-300, 300);
  const int n = 500;
  std::vector<double> p1(n), p2(n), p3(n);
  std::vector<int16_t> labels(n);
  for (int i = 0; i < n; ++i) {
    if (i > 10 && rng() % 2 == 0) { // a colour seen before
      const int j = static_cast<int>(rng() % i);
      p1[i] = p1[j], p2[i] = p2[j], p3[i] = p3[j];
    } else {
      p1[i] = u(rng), p2[i] = u(rng) * 1e-3, p3[i] = u(rng) * 1e5;
    }
    labels[i] = static_cast<int16_t>(rng() % 5) - 1; // -1 marks edge pixels
  }
  const Triple mean = {11.5, -0.25, 3000};
  for (int16_t value = -1; value <= 3; ++value) {
    std::vector<int32_t> in, out;
    for (int i = 0; i < n; ++i) (labels[i] == value ? in : out).push_back(i);
    const int16_t* l = labels.data();
    double fast[3][3], slow[3][3];
    Covariance(in, p1, p2, p3, mean, fast);
    ref::JacobiSetupEquals(n, l, value, p1.data(), p2.data(), p3.data(), mean, slow);
    EXPECT_EQ(0, std::memcmp(fast, slow, sizeof fast)) << value;
    Covariance(out, p1, p2, p3, mean, fast);
    ref::JacobiSetupNotEquals(n, l, value, p1.data(), p2.data(), p3.data(), mean, slow);
    EXPECT_EQ(0, std::memcmp(fast, slow, sizeof fast)) << value;
  }
}

TEST(Jacobi, WorkedExampleRotatesOncePairZeroOne) {
  const double a[3][3] = {{2, 1, 0}, {1, 2, 0}, {0, 0, 1}};
  Matrices m = With(a);
  ASSERT_EQ(RunJacobi(m), 0);
  EXPECT_NEAR(m.D[0][0], 1, 1e-15);
  EXPECT_NEAR(m.D[1][1], 3, 1e-15);
  EXPECT_EQ(m.D[2][2], 1);
  EXPECT_EQ(m.D[0][1], 0);
  int k = PrincipalIndex(m.D);
  EXPECT_EQ(k, 1);
  EXPECT_DOUBLE_EQ(m.V[0][k], std::sqrt(0.5));
  EXPECT_DOUBLE_EQ(m.V[1][k], std::sqrt(0.5));
  EXPECT_EQ(m.V[2][k], 0);
  // One rotation is used up before the convergence test that would pass.
  Matrices once = With(a);
  EXPECT_EQ(RunJacobi(once, 1), 1);
  EXPECT_EQ(RunJacobi(once, 2), 0);
}

TEST(Jacobi, DiagonalInputsReturnAtOnceAndTiesGoLow) {
  struct Case {
    double d0, d1, d2;
    int principal;
  };
  const Case cases[] = {{1, 4, 2, 1}, {4, 4, 1, 0}, {0, 0, 0, 0}, {-3, -1, -1, 1}};
  for (const Case& c : cases) {
    const double a[3][3] = {{c.d0, 0, 0}, {0, c.d1, 0}, {0, 0, c.d2}};
    Matrices m = With(a);
    ASSERT_EQ(RunJacobi(m), 0);
    EXPECT_EQ(0, std::memcmp(m.D, a, sizeof a));
    for (int r = 0; r < 3; ++r)
      for (int q = 0; q < 3; ++q) EXPECT_EQ(m.V[r][q], r == q ? 1 : 0);
    EXPECT_EQ(PrincipalIndex(m.D), c.principal) << c.d0 << " " << c.d1 << " " << c.d2;
  }
}

TEST(Jacobi, ToleranceAndRotationLimitEdges) {
  // An off-diagonal element equal to eps does not stop the iteration.
  const double a[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 0}};
  Matrices atEps = With(a), aboveEps = With(a);
  EXPECT_EQ(RunJacobi(atEps, 1, 1.0), 1);
  EXPECT_EQ(RunJacobi(aboveEps, 1, 1.5), 0);
  Matrices zero = With(a);
  EXPECT_EQ(RunJacobi(zero, 0), 1);
  // A covariance of an empty box is all NaN: no element is ever the largest.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double n3[3][3] = {{nan, nan, nan}, {nan, nan, nan}, {nan, nan, nan}};
  Matrices empty = With(n3);
  EXPECT_EQ(RunJacobi(empty), 0);
  EXPECT_EQ(PrincipalIndex(empty.D), 0);
}

// Every bit of the eigenvalues, eigenvectors and leftover off-diagonal
// rounding after some nine rotations each. The last matrix was searched for:
// regrouping any product or sum of the rotation update, or the half-angle
// root, moves at least one of its entries.
TEST(Jacobi, PinnedResults) {
  struct Case {
    double A[3][3], D[3][3], V[3][3];
  };
  const Case cases[] = {
      {{{8.0 / 3, 2, 2.0 / 3}, {2, 2, 0.1}, {2.0 / 3, 0.1, 2.0 / 3}},
       {{0x1.1cb4d400a29f9p+2, 0x0p+0, 0x0p+0},
        {0x0p+0, 0x1.0dd855c0cf88bp-4, -0x1.42cfda36981acp-51},
        {0x0p+0, -0x1.42cfda36981acp-51, 0x1.a348ffed7bbd3p-1}},
       {{0x1.866df3f068314p-1, -0x1.2e7ebb1051483p-1, 0x1.0ddb1ca40efa2p-2},
        {0x1.42112b5f5a412p-1, 0x1.2a0221e221feep-1, -0x1.07d53de9bad2ap-1},
        {0x1.355d06cac0d3fp-3, 0x1.1e10039532d88p-1, 0x1.a18777b9daf8cp-1}}},
      {{{31.7, -12.25, 4.1}, {-12.25, 9.3, -7.7}, {4.1, -7.7, 15.05}},
       {{0x1.38f7b14a9a1a9p+5, -0x1.1aac4b33bf37fp-61, 0x0p+0},
        {-0x1.1aac4b33bf37fp-61, 0x1.85077a6e998dep+0, -0x1.cd9a659943a9ap-37},
        {0x0p+0, -0x1.cd9a659943a9ap-37, 0x1.ed19e5215dfddp+3}},
       {{0x1.b8060849c3801p-1, 0x1.2fd62b32a19afp-2, -0x1.aa5a375c47663p-2},
        {-0x1.b43f8930df72cp-2, 0x1.bb4fea19eb9eap-1, -0x1.0ca0ad968565p-2},
        {0x1.2172e07c1af86p-2, 0x1.9c801d26b7173p-2, 0x1.bdb66b8e7202ap-1}}},
      {{{13.62, -4.52, 39.56}, {-4.52, -0.54, -37.45}, {39.56, -37.45, 28.93}},
       {{-0x1.1db1cf4a7a795p+5, 0x0p+0, -0x1.c4d3c22405d13p-45},
        {0x0p+0, 0x1.0ca27bcf495c7p+1, 0x0p+0},
        {-0x1.c4d3c22405d13p-45, 0x0p+0, 0x1.2e7e113766c8cp+6}},
       {{0x1.d1ce02f1a68c2p-2, 0x1.74bac1477bdddp-1, 0x1.06a0a33c71239p-1},
        {-0x1.3e0033035ed8ap-1, 0x1.58208927d5915p-1, -0x1.9cc6b56444364p-2},
        {-0x1.46c415f7de252p-1, -0x1.14eef024f0aefp-3, 0x1.840a24ffa8776p-1}}},
  };
  for (const Case& c : cases) {
    Matrices m = With(c.A);
    ASSERT_EQ(RunJacobi(m, kJacobiMaxRotations, kJacobiTolerance), 0);
    ExpectBits(m.D, c.D, "D");
    ExpectBits(m.V, c.V, "V");
  }
}

TEST(Jacobi, DiagonalisesRandomSymmetricMatrices) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-50, 50);
  for (int t = 0; t < 50; ++t) {
    double a[3][3];
    for (int r = 0; r < 3; ++r)
      for (int c = r; c < 3; ++c) a[r][c] = a[c][r] = u(rng);
    Matrices m = With(a);
    ASSERT_EQ(RunJacobi(m), 0);
    // A V = V D column by column, and V is orthonormal. The half-angle
    // formula loses digits on small rotations, hence the loose tolerance.
    for (int k = 0; k < 3; ++k)
      for (int r = 0; r < 3; ++r) {
        double av = 0, vv = 0;
        for (int j = 0; j < 3; ++j) av += a[r][j] * m.V[j][k], vv += m.V[j][r] * m.V[j][k];
        EXPECT_NEAR(av, m.V[r][k] * m.D[k][k], 1e-6);
        EXPECT_NEAR(vv, r == k ? 1 : 0, 1e-8);
      }
  }
}

struct Rotated {
  double o1, o2, o3;
};

Rotated Rotate(const double axis[3], double a, double b, double c) {
  Rotated r;
  RotateInFrame(MakeAxisFrame(axis), a, b, c, &r.o1, &r.o2, &r.o3);
  return r;
}

TEST(Rotation, AxesOnTheCoordinateAxes) {
  const double second[3] = {0, 1, 0};
  Rotated r = Rotate(second, 3, 5, 7);
  EXPECT_EQ(r.o1, 5);
  EXPECT_EQ(r.o2, -3);
  EXPECT_EQ(r.o3, 7);

  // The first axis is the identity, to the bit (a negative zero survives).
  const double first[3] = {1, 0, 0};
  r = Rotate(first, -0.0, 2.5, -1e300);
  EXPECT_TRUE(std::signbit(r.o1) && r.o1 == 0);
  EXPECT_EQ(r.o2, 2.5);
  EXPECT_EQ(r.o3, -1e300);

  const double backwards[3] = {-1, 0, 0};
  r = Rotate(backwards, 3, 5, 7);
  EXPECT_EQ(r.o1, -3);
  EXPECT_EQ(std::hypot(r.o2, r.o3), std::hypot(5, 7));
}

TEST(Rotation, GeneralAxisProjectsAndPreservesLength) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int t = 0; t < 100; ++t) {
    double axis[3] = {u(rng), u(rng), u(rng)};
    double len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    double a = 100 * u(rng), b = 100 * u(rng), c = 100 * u(rng);
    Rotated r = Rotate(axis, a, b, c);
    EXPECT_NEAR(r.o1, (axis[0] * a + axis[1] * b + axis[2] * c) / len, 1e-11);
    EXPECT_NEAR(r.o1 * r.o1 + r.o2 * r.o2 + r.o3 * r.o3, a * a + b * b + c * c, 1e-9);
    // The axis itself lands on the first coordinate axis.
    r = Rotate(axis, axis[0], axis[1], axis[2]);
    EXPECT_NEAR(r.o1, len, 1e-14);
    EXPECT_NEAR(r.o2, 0, 1e-14);
    EXPECT_NEAR(r.o3, 0, 1e-14);
  }
}

TEST(Rotation, FrameMatchesTheRotationWorkedOutPerColour) {
  std::mt19937 rng(19);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int t = 0; t < 2000; ++t) {
    // Unit and non-unit axes, some on a coordinate plane.
    double axis[3] = {u(rng), u(rng), u(rng)};
    if (t % 7 == 0) axis[t % 3] = 0;
    if (t % 5 == 0)
      for (double& v : axis) v *= 1e3;
    const AxisFrame f = MakeAxisFrame(axis);
    double a = 300 * u(rng), b = 300 * u(rng), c = 300 * u(rng);
    Rotated fast = Rotate(axis, a, b, c), slow;
    ref::kaiten_one(axis, a, b, c, &slow.o1, &slow.o2, &slow.o3);
    ASSERT_EQ(0, std::memcmp(&fast, &slow, sizeof fast)) << t;
    ASSERT_EQ(ProjectInFrame(f, a, b, c), slow.o1) << t;
  }
}

// Every bit of the frame and of one rotated colour, for the principal axis
// of the second pinned Jacobi case and for axes of other lengths, where the
// normalising divisions round. The last axis was searched for: regrouping a
// Rodrigues term, or multiplying by a reciprocal instead of dividing, moves
// at least one of its entries.
TEST(Rotation, PinnedFramesAndRotatedColour) {
  struct Case {
    double axis[3], R[3][3], o[3];
  };
  const Case cases[] = {
      {{0x1.b8060849c3801p-1, -0x1.b43f8930df72cp-2, 0x1.2172e07c1af86p-2},
       {{0x1.b8060849c3801p-1, -0x1.b43f8930df72cp-2, 0x1.2172e07c1af86p-2},
        {0x1.b43f8930df72cp-2, 0x1.ce0633481dd48p-1, 0x1.094508eec2ceep-4},
        {-0x1.2172e07c1af86p-2, 0x1.094508eec2ceep-4, 0x1.e9ffd501a5ab9p-1}},
       {0x1.091672467558dp+6, 0x1.6f3a0c424f35p+3, 0x1.587fd59b76bf9p+6}},
      {{0.1, 0.7, -0.3},
       {{0x1.0aa07bd7b7488p-3, 0x1.d298d8b980befp-1, -0x1.8ff0b9c392ecdp-2},
        {-0x1.d298d8b980befp-1, 0x1.0f85ff58ea1c7p-2, 0x1.427d6dfe77186p-2},
        {0x1.8ff0b9c392ecdp-2, 0x1.427d6dfe77186p-2, 0x1.bae51f4978c3fp-1}},
       {-0x1.7101e8323f5c9p+5, -0x1.560ca61212948p+2, 0x1.8bad2388b670dp+6}},
      {{-0.6, 0.2, 0.77},
       {{-0x1.344be0fd207a7p-1, 0x1.9b0fd6a6d5f89p-3, 0x1.8ba5a5009458ep-1},
        {-0x1.9b0fd6a6d5f89p-3, 0x1.cc280584f989fp-1, -0x1.8f323be67e8dep-2},
        {-0x1.8ba5a5009458ep-1, -0x1.8f323be67e8dep-2, -0x1.0073e6821a044p-1}},
       {0x1.ad8d37459716p+5, -0x1.d272b3e3e3d9dp+5, -0x1.2ce47b91917ep+6}},
      {{-0.92, 0.66, 0.33},
       {{-0x1.8f66d155568a8p-1, 0x1.1e86fa590bff2p-1, 0x1.1e86fa590bff2p-2},
        {-0x1.1e86fa590bff2p-1, -0x1.b23e1bbbbdaa9p-2, -0x1.6c8f86eeef6a7p-1},
        {-0x1.1e86fa590bff2p-2, -0x1.6c8f86eeef6a7p-1, 0x1.49b83c88884a6p-1}},
       {-0x1.e7e90bc1d0808p+2, -0x1.614dd23b2eb3p+6, 0x1.ff18942b37b2dp+5}},
  };
  for (const Case& c : cases) {
    const AxisFrame f = MakeAxisFrame(c.axis);
    ASSERT_EQ(f.kind, AxisFrame::kGeneral);
    ExpectBits(f.R, c.R, "R");
    const Rotated r = Rotate(c.axis, 37.5, -12.3, 101.9);
    EXPECT_EQ(std::bit_cast<uint64_t>(r.o1), std::bit_cast<uint64_t>(c.o[0]))
        << std::hexfloat << r.o1;
    EXPECT_EQ(std::bit_cast<uint64_t>(r.o2), std::bit_cast<uint64_t>(c.o[1]))
        << std::hexfloat << r.o2;
    EXPECT_EQ(std::bit_cast<uint64_t>(r.o3), std::bit_cast<uint64_t>(c.o[2]))
        << std::hexfloat << r.o3;
  }
}

TEST(Rotation, LabelledVariantLeavesOtherPixels) {
  const double axis[3] = {0.36, -0.48, 0.8};
  const double x1[] = {1, 2, 3, 4}, x2[] = {-5, 6, 0.25, 8}, x3[] = {9, -10, 11, 12};
  const int16_t labels[] = {2, 7, 2, -1};
  std::vector<double> o1(4, -42), o2(4, -42), o3(4, -42);
  ref::kaitenEquals(4, axis, x1, x2, x3, labels, 2, o1.data(), o2.data(), o3.data());
  for (int i = 0; i < 4; ++i) {
    Rotated want = labels[i] == 2 ? Rotate(axis, x1[i], x2[i], x3[i]) : Rotated{-42, -42, -42};
    EXPECT_EQ(o1[i], want.o1) << i;
    EXPECT_EQ(o2[i], want.o2) << i;
    EXPECT_EQ(o3[i], want.o3) << i;
  }
}

} // namespace
