// Straightforward cut routines: label-map scans, rotations worked out per
// colour and whole-range threshold loops, used only to check the library's
// fast routines. The solver settings are written out here rather than shared.
#include "reference.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "common/labels.h"
#include "common/numeric.h"
#include "cut/thresholds.h"

namespace ref {

namespace {

// One loop serves both public sums: kEquals is fixed at compile time and picks whether a matching
// or a differing label lets a pixel in. Pixels are added in ascending index order, which matters
// because floating-point sums change bits with the order.
template <bool kEquals>
Triple SumScan(int n, const int16_t* labels, int16_t value, const double* p1, const double* p2,
               const double* p3) {
  double s1 = 0, s2 = 0, s3 = 0;
  for (int i = 0; i < n; ++i)
    if ((labels[i] == value) == kEquals) s1 += p1[i], s2 += p2[i], s3 += p3[i];
  return {s1, s2, s3};
}

// Covariance about a mean the caller supplies, with the same label selection as SumScan. It
// divides by the number of pixels it met itself, so a selection with no pixels gives 0/0, NaN in
// each element. Callers therefore check their count before handing the matrix to the solver.
template <bool kEquals>
void CovScan(int n, const int16_t* labels, int16_t value, const double* p1, const double* p2,
             const double* p3, const Triple& mean, double out[3][3]) {
  double s11 = 0, s12 = 0, s13 = 0, s22 = 0, s23 = 0, s33 = 0;
  int m = 0;
  for (int i = 0; i < n; ++i) {
    if ((labels[i] == value) != kEquals) continue;
    double d1 = p1[i] - mean[0], d2 = p2[i] - mean[1], d3 = p3[i] - mean[2];
    s11 += d1 * d1, s12 += d1 * d2, s13 += d1 * d3;
    s22 += d2 * d2, s23 += d2 * d3, s33 += d3 * d3;
    ++m;
  }
  out[0][0] = s11 / m;
  out[0][1] = out[1][0] = s12 / m;
  out[0][2] = out[2][0] = s13 / m;
  out[1][1] = s22 / m;
  out[1][2] = out[2][1] = s23 / m;
  out[2][2] = s33 / m;
}

} // namespace

Triple SumEquals(int n, const int16_t* labels, int16_t value, const double* p1, const double* p2,
                 const double* p3) {
  return SumScan<true>(n, labels, value, p1, p2, p3);
}

Triple SumNotEquals(int n, const int16_t* labels, int16_t value, const double* p1, const double* p2,
                    const double* p3) {
  return SumScan<false>(n, labels, value, p1, p2, p3);
}

void JacobiSetupEquals(int n, const int16_t* labels, int16_t value, const double* p1,
                       const double* p2, const double* p3, const Triple& mean, double out[3][3]) {
  CovScan<true>(n, labels, value, p1, p2, p3, mean, out);
}

void JacobiSetupNotEquals(int n, const int16_t* labels, int16_t value, const double* p1,
                          const double* p2, const double* p3, const Triple& mean,
                          double out[3][3]) {
  CovScan<false>(n, labels, value, p1, p2, p3, mean, out);
}

// Builds the rotation that carries the direction of axis onto the first coordinate and applies it
// to one colour. With axis (0, 1, 0), cs is 0, sn 1, k1 0 and k2 -1, so (a, b, c) becomes (b, -a,
// c).
void kaiten_one(const double* axis, double a, double b, double c, double* o1, double* o2,
                double* o3) {
  double u1 = axis[0], u2 = axis[1], u3 = axis[2];
  // N is the squared length of the axis and M the part of it off the first coordinate. Dividing by
  // N below means the axis need not have unit length.
  double N = u1 * u1 + u2 * u2 + u3 * u3;
  double M = u2 * u2 + u3 * u3;
  // k1 and k2 divide by the root of M, so an axis lying along the first coordinate has to be
  // handled before them.
  if (M == 0) {
    // On the first axis: the identity, or a half-turn when it points back.
    if (u1 > 0)
      *o1 = a, *o2 = b, *o3 = c;
    else
      *o1 = -a, *o2 = b, *o3 = -c;
    return;
  }
  double cs = u1 / std::sqrt(N), sn = std::sqrt(M / N), r = 1 - cs;
  double k1 = u3 / std::sqrt(M), k2 = -u2 / std::sqrt(M);
  *o1 = (cs * a - (k2 * sn) * b) + (k1 * sn) * c;
  *o2 = ((k2 * sn) * a + (cs + (k1 * k1) * r) * b) + ((k1 * k2) * r) * c;
  *o3 = ((-k1 * sn) * a + ((k1 * k2) * r) * b) + (cs + (k2 * k2) * r) * c;
}

void kaiten(int n, const double* axis, const double* x1, const double* x2, const double* x3,
            double* o1, double* o2, double* o3) {
  for (int i = 0; i < n; ++i) kaiten_one(axis, x1[i], x2[i], x3[i], &o1[i], &o2[i], &o3[i]);
}

void kaitenEquals(int n, const double* axis, const double* x1, const double* x2, const double* x3,
                  const int16_t* labels, int16_t value, double* o1, double* o2, double* o3) {
  for (int i = 0; i < n; ++i)
    if (labels[i] == value) kaiten_one(axis, x1[i], x2[i], x3[i], &o1[i], &o2[i], &o3[i]);
}

// Tries each integer cut from mn + 1 to mx, with values below the cut in the lower class, and
// returns the one with the largest nl * nu * (ml - mu)^2. For {0, 0, 4} the cuts 1 to 4 all score
// 2 * 1 * 16 = 32, and the first, 1, is returned.
int ohtsu(int m, const int* values) {
  if (m <= 0) return 0;
  int mn = *std::min_element(values, values + m);
  int mx = *std::max_element(values, values + m);
  // The range is worked out in 64 bits because mx - mn can exceed an int when the values have
  // opposite signs.
  int64_t bins = int64_t{mx} - mn + 1;
  std::vector<int> hist(bins, 0);
  for (int i = 0; i < m; ++i) ++hist[values[i] - int64_t{mn}];
  if (bins == 1) return mn;
  float best = 0;
  int64_t bestI = 0;
  for (int64_t i = 1; i < bins; ++i) {
    int nl = 0, nu = 0;
    // The class sums are single precision and are added up afresh for each cut. Using double or a
    // running sum would round differently and could pick another cut among close scores.
    float sl = 0, su = 0;
    for (int64_t k = 0; k < i; ++k) {
      nl += hist[k];
      sl += static_cast<float>((mn + k) * hist[k]);
    }
    for (int64_t k = i; k < bins; ++k) {
      nu += hist[k];
      su += static_cast<float>((mn + k) * hist[k]);
    }
    // Neither count can be zero: bin 0 holds mn and is always in the lower class, and the last bin
    // holds mx and is always in the upper one.
    float ml = sl / static_cast<float>(nl), mu = su / static_cast<float>(nu);
    float d = ml - mu;
    float c = (static_cast<float>(nl) * static_cast<float>(nu)) * (d * d);
    // The strict comparison keeps the lowest cut when several score alike.
    if (c > best) best = c, bestI = i;
  }
  return static_cast<int>(mn + bestI);
}

// Returns the integer just below the bin where the running count first passes m / 2, or mn when
// the first bin passes it already. For {1, 5, 5} half is 1, the count jumps from 1 to 3 at value
// 5, and the result is 4, which need not occur among the values.
int media(int m, const int* values, const RunContext& ctx) {
  if (m <= 0) {
    Print(ctx.console, Channel::out, "MIN=%d,MED=%d,MAX=%d\n", 0, 0, 0);
    return 0;
  }
  int mn = *std::min_element(values, values + m);
  int mx = *std::max_element(values, values + m);
  int64_t bins = int64_t{mx} - mn + 1;
  std::vector<int> hist(bins, 0);
  for (int i = 0; i < m; ++i) ++hist[values[i] - int64_t{mn}];
  int half = m / 2;
  int a = hist[0];
  int result = mn;
  if (!(a > half))
    for (int64_t k = 1; k < bins; ++k) {
      a += hist[k];
      if (a > half) {
        result = static_cast<int>(mn + k - 1);
        break;
      }
    }
  Print(ctx.console, Channel::out, "MIN=%d,MED=%d,MAX=%d\n", mn, result, mx);
  return result;
}

namespace {

struct XYZ_t {
  double x, y, z;
};
// Only x is compared, so points with equal x count as equivalent. The stable sort then keeps them
// in input order, which fixes the order of the later additions.
bool operator<(const XYZ_t& a, const XYZ_t& b) { return a.x < b.x; }

struct Stats {
  double sx = 0, sy = 0, sz = 0, sxx = 0, syy = 0, szz = 0;
  int n = 0;
  void Add(const XYZ_t& p) {
    sx += p.x, sy += p.y, sz += p.z;
    sxx += p.x * p.x, syy += p.y * p.y, szz += p.z * p.z;
    ++n;
  }
};

// The count times the sum of the three variances, that is, the class's squared distances from its
// own mean, got from the raw moments. It needs at least one point.
double Within(const Stats& s) {
  double n = s.n;
  return n * (((s.sxx / n - (s.sx / n) * (s.sx / n)) + (s.syy / n - (s.sy / n) * (s.sy / n))) +
              (s.szz / n - (s.sz / n) * (s.sz / n)));
}

} // namespace

// Tries integer cuts on x while judging them on x, y and z, or on x alone for omh 3. Omh 3
// maximises a between-class score, so best starts at 0; other values minimise the summed Within,
// so best starts at DBL_MAX.
int ohtsu2(int m, const double* x, const double* y, const double* z, int omh, double* criterion) {
  double best = omh == 3 ? 0 : DBL_MAX;
  if (criterion) *criterion = best;
  if (m <= 0) return 0;
  double mn = *std::min_element(x, x + m), mx = *std::max_element(x, x + m);
  int64_t hi = static_cast<int64_t>(std::floor(mx));
  // Truncation makes lo 0 for a minimum between -1 and 0, so a cut at 0 is not tried there. With x
  // from -0.5 to 2.3, lo is 0, hi is 2 and the candidates are 1 and 2.
  int64_t lo = static_cast<int64_t>(mn > -1 ? std::trunc(mn) : std::floor(mn));
  std::vector<XYZ_t> pts(m);
  for (int i = 0; i < m; ++i) pts[i] = {x[i], y[i], z[i]};
  std::stable_sort(pts.begin(), pts.end());
  // Without a candidate cut the answer is lo, and criterion keeps its start value. For x from -0.5
  // to -0.2, hi is -1 and lo is 0, so 0 is returned.
  if (hi <= lo) return static_cast<int>(lo);

  int64_t count = hi - lo;
  std::vector<Stats> lower(count), upper(count);
  Stats acc;
  int j = 0;
  // The accumulator carries over from cut to cut, so each point is added once. Entry T - lo - 1
  // describes the points with x below T.
  for (int64_t T = lo + 1; T <= hi; ++T) {
    while (j < m && pts[j].x < static_cast<double>(T)) acc.Add(pts[j++]);
    lower[T - lo - 1] = acc;
  }
  // The upper classes are summed from the largest x downwards rather than by subtracting from a
  // total, since subtraction would round differently. As T runs from lo + 1 to hi, both classes
  // hold at least one point, so the divisions below are by nonzero counts.
  acc = Stats{};
  j = m - 1;
  for (int64_t T = hi; T >= lo + 1; --T) {
    while (j >= 0 && pts[j].x >= static_cast<double>(T)) acc.Add(pts[j--]);
    upper[T - lo - 1] = acc;
  }
  int64_t bestT = lo;
  for (int64_t T = lo + 1; T <= hi; ++T) {
    const Stats& l = lower[T - lo - 1];
    const Stats& u = upper[T - lo - 1];
    if (omh == 3) {
      double d = l.sx / l.n - u.sx / u.n;
      double B = (d * d) * (static_cast<double>(u.n) * static_cast<double>(l.n));
      if (B > best) best = B, bestT = T;
    } else {
      double W = Within(l) + Within(u);
      if (W < best) best = W, bestT = T;
    }
  }
  if (criterion) *criterion = best;
  return static_cast<int>(bestT);
}

namespace {

// Takes the eigenvector from column k of V, where k is the principal index of D, and the matching
// eigenvalue from D's diagonal. On solver failure it returns 1 and leaves axis and lambda
// untouched.
int Axis(double cov[3][3], double axis[3], double* lambda) {
  double D[3][3], S1[3][3], V[3][3], S2[3][3];
  if (Jacobi(1000, 1e-10, cov, D, S1, V, S2) > 0) return 1;
  int k = PrincipalIndex(D);
  for (int r = 0; r < 3; ++r) axis[r] = V[r][k];
  *lambda = D[k][k];
  return 0;
}

} // namespace

int Priority(int n, const double* W1, const double* W2, const double* W3, const int16_t* labels,
             int16_t L, int c, const double mu[3], const double* likeness, int bun, double pw,
             double pw2, double bai, int edge, double* C1, double* C2, double* C3, double* R1,
             double* R2, double* R3, double* priority) {
  *priority = 0;
  // Leaving here for an empty box also shields the code below from a mean that the caller formed
  // by dividing by zero.
  if (c == 0 || bun < 0 || bun > 5) return 0;
  auto d2 = [&](int i) {
    double a = W1[i] - mu[0], b = W2[i] - mu[1], e = W3[i] - mu[2];
    return (a * a + b * b) + e * e;
  };
  if (bun == 0) {
    double best = 0;
    for (int i = 0; i < n; ++i)
      if (labels[i] == L && d2(i) > best) best = d2(i);
    *priority = best;
    return 0;
  }
  if (bun == 1) {
    double sum = 0;
    for (int i = 0; i < n; ++i) {
      if (labels[i] != L) continue;
      // d2 is already a squared distance, so half of pw as exponent gives the distance to the
      // power pw.
      double t = std::pow(d2(i), 0.5 * pw);
      // The weight falls from 1 at likeness 0 to 0 once bai * likeness reaches 255. The clamp
      // keeps the base of the power from going negative. With bai 2, likeness 102 and pw2 2 it is
      // (51 / 255)^2 = 0.04.
      if (edge == 4) t = t * std::pow((255 - std::min(255.0, bai * likeness[i])) / 255, pw2);
      sum += t;
    }
    *priority = sum;
    return 0;
  }
  Triple mean = {mu[0], mu[1], mu[2]};
  double cov[3][3], axis[3], lambda;
  JacobiSetupEquals(n, labels, L, W1, W2, W3, mean, cov);
  if (Axis(cov, axis, &lambda)) return 1;
  if (bun == 2 || bun == 3) {
    *priority = bun == 2 ? lambda * static_cast<double>(c) : lambda;
    return 0;
  }
  // Only this box's slots are centred, yet kaiten rotates all n. The other slots carry whatever
  // the scratch planes held, so the extent loop below must test the label again.
  for (int i = 0; i < n; ++i)
    if (labels[i] == L) C1[i] = W1[i] - mu[0], C2[i] = W2[i] - mu[1], C3[i] = W3[i] - mu[2];
  kaiten(n, axis, C1, C2, C3, R1, R2, R3);
  double mx = -9.99e65, mn = 9.99e65;
  for (int i = 0; i < n; ++i) {
    if (labels[i] != L) continue;
    if (R1[i] > mx) mx = R1[i];
    if (R1[i] < mn) mn = R1[i];
  }
  *priority = bun == 4 ? mx - mn : (mx - mn) * static_cast<double>(c);
  return 0;
}

// Cuts the non-edge pixels in two, then keeps cutting the box of highest priority until there are
// irosuu boxes, rewriting labels in place. irosuu must be at least 2, since the first cut writes
// two records. On solver failure it returns 1 with labels possibly half processed and finalList
// unwritten.
int SplitLoop(int n, const double* W1, const double* W2, const double* W3, int16_t* labels,
              int edgeCount, const double* likeness, int irosuu, int omh, int bun, double pw,
              double pw2, double bai, int edge, BoxRecord* finalList, int* nonEdgeCount,
              const RunContext& ctx) {
  std::vector<double> C1(n), C2(n), C3(n), R1(n), R2(n), R3(n), saved(n);
  std::vector<double> X(n), Y(n), Z(n);
  std::vector<int> RP(n);
  std::vector<BoxRecord> PT[2] = {std::vector<BoxRecord>(irosuu), std::vector<BoxRecord>(irosuu)};

  // Works from the current labels, so a box must be relabelled before its record is passed in. An
  // empty box gives a NaN mean here, which Priority never reads.
  auto priority = [&](BoxRecord& r) {
    int16_t L = static_cast<int16_t>(r.INDEXNO);
    Triple S = SumEquals(n, labels, L, W1, W2, W3);
    double mu[3] = {S[0] / r.count, S[1] / r.count, S[2] / r.count};
    return Priority(n, W1, W2, W3, labels, L, r.count, mu, likeness, bun, pw, pw2, bai, edge,
                    C1.data(), C2.data(), C3.data(), R1.data(), R2.data(), R3.data(), &r.priority);
  };
  // Reads the first count entries of RP, or of X, Y and Z, so these must be packed beforehand. An
  // omh other than 0, 1, 3 or 4 cuts at 0, the mean of the centred projections.
  auto threshold = [&](int count, bool first) {
    int T = 0;
    if (omh == 0) {
      T = ref::ohtsu(count, RP.data());
      if (first) Print(ctx.console, Channel::out, "THRESH OHTSU=%d\n", T);
    } else if (omh == 1) {
      T = ref::media(count, RP.data(), ctx);
    } else if (omh == 3 || omh == 4) {
      T = ref::ohtsu2(count, X.data(), Y.data(), Z.data(), omh);
      if (first) Print(ctx.console, Channel::out, "THRESH OHTSU2=%d\n", T);
    }
    return T;
  };

  // First cut.
  int m0 = n - edgeCount;
  Triple S = SumNotEquals(n, labels, kLabelEdge, W1, W2, W3);
  Triple mean = {S[0] / m0, S[1] / m0, S[2] / m0};
  // The default axis leaves coordinates as they are. It stays in use when no pixel takes part,
  // because the m0 test then skips the solver and its NaN covariance.
  double cov[3][3], axis[3] = {1, 0, 0}, lambda;
  JacobiSetupNotEquals(n, labels, kLabelEdge, W1, W2, W3, mean, cov);
  if (m0 > 0 && Axis(cov, axis, &lambda)) return 1;
  for (int i = 0; i < n; ++i) {
    bool in = labels[i] != kLabelEdge;
    C1[i] = in ? W1[i] - mean[0] : 0;
    C2[i] = in ? W2[i] - mean[1] : 0;
    C3[i] = in ? W3[i] - mean[2] : 0;
  }
  kaiten(n, axis, C1.data(), C2.data(), C3.data(), R1.data(), R2.data(), R3.data());
  // The chosen pixels are packed without gaps, in pixel order, because the threshold routines take
  // dense arrays.
  int cnt = 0;
  for (int i = 0; i < n; ++i) {
    if (labels[i] == kLabelEdge) continue;
    RP[cnt] = RoundProjection(R1[i]);
    X[cnt] = R1[i], Y[cnt] = R2[i], Z[cnt] = R3[i];
    ++cnt;
  }
  // For omh 0 and 1 the cut comes from rounded projections, but the test below compares it with
  // the unrounded R1.
  double T = threshold(m0, true);
  int c0 = 0, c1 = 0;
  for (int i = 0; i < n; ++i) {
    if (labels[i] == kLabelEdge) continue;
    if (R1[i] >= T)
      labels[i] = 0, ++c0;
    else
      labels[i] = 1, ++c1;
  }
  *nonEdgeCount = c0 + c1;
  // In this first cut the side at or above T becomes box 0. In later cuts that side takes the new
  // label, and the side below keeps the old one.
  PT[0][0] = {c0, 0, 0};
  PT[0][1] = {c1, 1, 0};
  if (priority(PT[0][0]) || priority(PT[0][1])) return 1;

  int MEN = 0;
  // K is both the number of boxes so far and the next free label, as labels 0 to K - 1 are taken.
  // Labels must fit in int16_t.
  for (int K = 2; K < irosuu; ++K) {
    std::vector<BoxRecord>& cur = PT[MEN];
    std::vector<BoxRecord>& nxt = PT[1 - MEN];
    int NUM = 0;
    // For bun 0 the stored priority is multiplied by the pixel count only here: 10 pixels at
    // priority 3 give 30 and beat 4 pixels at 7, which give 28. Ties go to the earlier record, and
    // a bun out of range always takes record 0.
    if (bun >= 0 && bun <= 5) {
      double best =
          bun == 0 ? static_cast<double>(cur[0].count) * cur[0].priority : cur[0].priority;
      for (int r = 1; r < K; ++r) {
        double v = bun == 0 ? static_cast<double>(cur[r].count) * cur[r].priority : cur[r].priority;
        if (v > best) best = v, NUM = r;
      }
    }
    int16_t L = static_cast<int16_t>(cur[NUM].INDEXNO);
    int c = cur[NUM].count;
    if (K == 41) {
      Print(ctx.console, Channel::err, "NUM= %d\n", NUM);
      Print(ctx.console, Channel::err, "PT[MEN][%d].INDEXNO=%d\n", NUM, L);
    }
    S = SumEquals(n, labels, L, W1, W2, W3);
    mean = {S[0] / c, S[1] / c, S[2] / c};
    JacobiSetupEquals(n, labels, L, W1, W2, W3, mean, cov);
    if (K == 41)
      for (int r = 0; r < 3; ++r) {
        for (int q = 0; q < 3; ++q) Print(ctx.console, Channel::err, "%f ", cov[r][q]);
        Print(ctx.console, Channel::err, "\n");
      }
    // The axis still holds the previous cut's direction, so it is reset in case an empty box skips
    // the solver.
    axis[0] = 1, axis[1] = 0, axis[2] = 0;
    if (c > 0 && Axis(cov, axis, &lambda)) return 1;
    for (int i = 0; i < n; ++i)
      if (labels[i] == L) C1[i] = W1[i] - mean[0], C2[i] = W2[i] - mean[1], C3[i] = W3[i] - mean[2];
    // Only this box's slots are rotated; the rest of R1 to R3 is left over from earlier work, so
    // later loops select by label.
    kaitenEquals(n, axis, C1.data(), C2.data(), C3.data(), labels, L, R1.data(), R2.data(),
                 R3.data());
    for (int i = 0; i < n; ++i)
      if (labels[i] == L) saved[i] = R1[i];
    cnt = 0;
    for (int i = 0; i < n; ++i) {
      if (labels[i] != L) continue;
      RP[cnt] = RoundProjection(R1[i]);
      X[cnt] = R1[i], Y[cnt] = R2[i], Z[cnt] = R3[i];
      ++cnt;
    }
    T = threshold(c, false);
    int kept = 0, moved = 0;
    for (int i = 0; i < n; ++i) {
      if (labels[i] != L) continue;
      if (saved[i] >= T)
        labels[i] = static_cast<int16_t>(K), ++moved;
      else
        ++kept;
    }
    nxt[0] = {kept, L, 0};
    nxt[1] = {moved, K, 0};
    if (K == 4 || K == 5) {
      Print(ctx.console, Channel::err, "INDEXNO%d %d\n", L, kept);
      Print(ctx.console, Channel::err, "INDEXNO%d %d\n", K, moved);
    }
    // Both priorities are worked out after the relabelling, since they find their pixels by label.
    // Boxes that were not cut keep the priority they had.
    if (priority(nxt[0]) || priority(nxt[1])) return 1;
    // The two halves go first and the other records follow in their old order, which decides later
    // ties. With K 3 and NUM 1, records A, B, C become B kept, B moved, A, C.
    int pos = 2;
    for (int r = 0; r < K; ++r)
      if (r != NUM) nxt[pos++] = cur[r];
    // The table just written becomes the current one, so after the last cut, or with no further
    // cut at all, PT[MEN] holds the irosuu final records.
    MEN = 1 - MEN;
  }
  for (int r = 0; r < irosuu; ++r) finalList[r] = PT[MEN][r];
  return 0;
}

} // namespace ref
