// Straightforward cut routines: label-map scans and whole-range threshold
// loops, used only to check the library's fast routines.
#include "reference.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/numeric.h"
#include "cut/stats.h"
#include "cut/thresholds.h"

namespace ref {

int ohtsu(int m, const int* values) {
  if (m <= 0) return 0;
  int mn = *std::min_element(values, values + m);
  int mx = *std::max_element(values, values + m);
  int64_t bins = int64_t{mx} - mn + 1;
  std::vector<int> hist(bins, 0);
  for (int i = 0; i < m; ++i) ++hist[values[i] - int64_t{mn}];
  if (bins == 1) return mn;
  float best = 0;
  int64_t bestI = 0;
  for (int64_t i = 1; i < bins; ++i) {
    int nl = 0, nu = 0;
    float sl = 0, su = 0;
    for (int64_t k = 0; k < i; ++k) {
      nl += hist[k];
      sl += static_cast<float>((mn + k) * hist[k]);
    }
    for (int64_t k = i; k < bins; ++k) {
      nu += hist[k];
      su += static_cast<float>((mn + k) * hist[k]);
    }
    float ml = sl / static_cast<float>(nl), mu = su / static_cast<float>(nu);
    float d = ml - mu;
    float c = (static_cast<float>(nl) * static_cast<float>(nu)) * (d * d);
    if (c > best) best = c, bestI = i;
  }
  return static_cast<int>(mn + bestI);
}

int media(int m, const int* values) {
  if (m <= 0) {
    std::printf("MIN=%d,MED=%d,MAX=%d\n", 0, 0, 0);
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
  std::printf("MIN=%d,MED=%d,MAX=%d\n", mn, result, mx);
  return result;
}

namespace {

struct Stats {
  double sx = 0, sy = 0, sz = 0, sxx = 0, syy = 0, szz = 0;
  int n = 0;
  void Add(const XYZ_t& p) {
    sx += p.x, sy += p.y, sz += p.z;
    sxx += p.x * p.x, syy += p.y * p.y, szz += p.z * p.z;
    ++n;
  }
};

double Within(const Stats& s) {
  double n = s.n;
  return n * (((s.sxx / n - (s.sx / n) * (s.sx / n)) +
               (s.syy / n - (s.sy / n) * (s.sy / n))) +
              (s.szz / n - (s.sz / n) * (s.sz / n)));
}

} // namespace

int ohtsu2(int m, const double* x, const double* y, const double* z, int omh) {
  if (m <= 0) return 0;
  double mn = *std::min_element(x, x + m), mx = *std::max_element(x, x + m);
  int64_t hi = static_cast<int64_t>(std::floor(mx));
  int64_t lo = static_cast<int64_t>(mn > -1 ? std::trunc(mn) : std::floor(mn));
  std::vector<XYZ_t> pts(m);
  for (int i = 0; i < m; ++i) pts[i] = {x[i], y[i], z[i]};
  std::stable_sort(pts.begin(), pts.end());
  if (hi <= lo) return static_cast<int>(lo);

  int64_t count = hi - lo;
  std::vector<Stats> lower(count), upper(count);
  Stats acc;
  int j = 0;
  for (int64_t T = lo + 1; T <= hi; ++T) {
    while (j < m && pts[j].x < static_cast<double>(T)) acc.Add(pts[j++]);
    lower[T - lo - 1] = acc;
  }
  acc = Stats{};
  j = m - 1;
  for (int64_t T = hi; T >= lo + 1; --T) {
    while (j >= 0 && pts[j].x >= static_cast<double>(T)) acc.Add(pts[j--]);
    upper[T - lo - 1] = acc;
  }
  double best = omh == 3 ? 0 : DBL_MAX;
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
  return static_cast<int>(bestT);
}

namespace {

int Axis(double cov[3][3], double axis[3], double* lambda) {
  double D[3][3], S1[3][3], V[3][3], S2[3][3];
  if (Jacobi(1000, 1e-10, cov, D, S1, V, S2) > 0) return 1;
  int k = PrincipalIndex(D);
  for (int r = 0; r < 3; ++r) axis[r] = V[r][k];
  *lambda = D[k][k];
  return 0;
}

} // namespace

int Priority(int n, const double* W1, const double* W2, const double* W3,
             const int16_t* labels, int16_t L, int c, const double mu[3],
             const double* likeness, int bun, double pw, double pw2, double bai,
             int edge, double* C1, double* C2, double* C3, double* R1,
             double* R2, double* R3, double* priority) {
  *priority = 0;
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
      double t = std::pow(d2(i), 0.5 * pw);
      if (edge == 4)
        t = t * std::pow((255 - std::min(255.0, bai * likeness[i])) / 255, pw2);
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

int SplitLoop(int n, const double* W1, const double* W2, const double* W3,
              int16_t* labels, int edgeCount, const double* likeness,
              int irosuu, int omh, int bun, int /*div*/, double pw, double pw2,
              double bai, int edge, BoxRecord* finalList, int* nonEdgeCount) {
  std::vector<double> C1(n), C2(n), C3(n), R1(n), R2(n), R3(n), saved(n);
  std::vector<double> X(n), Y(n), Z(n);
  std::vector<int> RP(n);
  std::vector<BoxRecord> PT[2] = {std::vector<BoxRecord>(irosuu),
                                  std::vector<BoxRecord>(irosuu)};

  auto priority = [&](BoxRecord& r) {
    int16_t L = static_cast<int16_t>(r.INDEXNO);
    Triple S = SumEquals(n, labels, L, W1, W2, W3);
    double mu[3] = {S[0] / r.count, S[1] / r.count, S[2] / r.count};
    return Priority(n, W1, W2, W3, labels, L, r.count, mu, likeness, bun, pw,
                    pw2, bai, edge, C1.data(), C2.data(), C3.data(), R1.data(),
                    R2.data(), R3.data(), &r.priority);
  };
  auto threshold = [&](int count, bool first) {
    int T = 0;
    if (omh == 0) {
      T = ref::ohtsu(count, RP.data());
      if (first) std::printf("THRESH OHTSU=%d\n", T);
    } else if (omh == 1) {
      T = ref::media(count, RP.data());
    } else if (omh == 3 || omh == 4) {
      T = ref::ohtsu2(count, X.data(), Y.data(), Z.data(), omh);
      if (first) std::printf("THRESH OHTSU2=%d\n", T);
    }
    return T;
  };

  // First cut.
  int m0 = n - edgeCount;
  Triple S = SumNotEquals(n, labels, -1, W1, W2, W3);
  Triple mean = {S[0] / m0, S[1] / m0, S[2] / m0};
  double cov[3][3], axis[3] = {1, 0, 0}, lambda;
  JacobiSetupNotEquals(n, labels, -1, W1, W2, W3, mean, cov);
  if (m0 > 0 && Axis(cov, axis, &lambda)) return 1;
  for (int i = 0; i < n; ++i) {
    bool in = labels[i] != -1;
    C1[i] = in ? W1[i] - mean[0] : 0;
    C2[i] = in ? W2[i] - mean[1] : 0;
    C3[i] = in ? W3[i] - mean[2] : 0;
  }
  kaiten(n, axis, C1.data(), C2.data(), C3.data(), R1.data(), R2.data(), R3.data());
  int cnt = 0;
  for (int i = 0; i < n; ++i) {
    if (labels[i] == -1) continue;
    RP[cnt] = RoundProjection(R1[i]);
    X[cnt] = R1[i], Y[cnt] = R2[i], Z[cnt] = R3[i];
    ++cnt;
  }
  double T = threshold(m0, true);
  int c0 = 0, c1 = 0;
  for (int i = 0; i < n; ++i) {
    if (labels[i] == -1) continue;
    if (R1[i] >= T)
      labels[i] = 0, ++c0;
    else
      labels[i] = 1, ++c1;
  }
  *nonEdgeCount = c0 + c1;
  PT[0][0] = {c0, 0, 0};
  PT[0][1] = {c1, 1, 0};
  if (priority(PT[0][0]) || priority(PT[0][1])) return 1;

  int MEN = 0;
  for (int K = 2; K < irosuu; ++K) {
    std::vector<BoxRecord>& cur = PT[MEN];
    std::vector<BoxRecord>& nxt = PT[1 - MEN];
    int NUM = 0;
    if (bun >= 0 && bun <= 5) {
      double best = bun == 0 ? static_cast<double>(cur[0].count) * cur[0].priority
                             : cur[0].priority;
      for (int r = 1; r < K; ++r) {
        double v = bun == 0 ? static_cast<double>(cur[r].count) * cur[r].priority
                            : cur[r].priority;
        if (v > best) best = v, NUM = r;
      }
    }
    int16_t L = static_cast<int16_t>(cur[NUM].INDEXNO);
    int c = cur[NUM].count;
    if (K == 41) {
      std::fprintf(stderr, "NUM= %d\n", NUM);
      std::fprintf(stderr, "PT[MEN][%d].INDEXNO=%d\n", NUM, L);
    }
    S = SumEquals(n, labels, L, W1, W2, W3);
    mean = {S[0] / c, S[1] / c, S[2] / c};
    JacobiSetupEquals(n, labels, L, W1, W2, W3, mean, cov);
    if (K == 41)
      for (int r = 0; r < 3; ++r) {
        for (int q = 0; q < 3; ++q) std::fprintf(stderr, "%f ", cov[r][q]);
        std::fprintf(stderr, "\n");
      }
    axis[0] = 1, axis[1] = 0, axis[2] = 0;
    if (c > 0 && Axis(cov, axis, &lambda)) return 1;
    for (int i = 0; i < n; ++i)
      if (labels[i] == L)
        C1[i] = W1[i] - mean[0], C2[i] = W2[i] - mean[1], C3[i] = W3[i] - mean[2];
    kaitenEquals(n, axis, C1.data(), C2.data(), C3.data(), labels, L, R1.data(),
                 R2.data(), R3.data());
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
      std::fprintf(stderr, "INDEXNO%d %d\n", L, kept);
      std::fprintf(stderr, "INDEXNO%d %d\n", K, moved);
    }
    if (priority(nxt[0]) || priority(nxt[1])) return 1;
    int pos = 2;
    for (int r = 0; r < K; ++r)
      if (r != NUM) nxt[pos++] = cur[r];
    MEN = 1 - MEN;
  }
  for (int r = 0; r < irosuu; ++r) finalList[r] = PT[MEN][r];
  return 0;
}

} // namespace ref
