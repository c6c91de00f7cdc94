// Straightforward mappings and k-means used as the reference in the tests.
#include "reference.h"

#include <cfloat>
#include <cstdio>
#include <cstdlib>

#include "common/numeric.h"

// Finds palette entries by plain scans, so results of faster searches can be compared with these.
// Both byte and record diffusion convert their input to three double planes, let RefDiffuse pick
// palette positions, then turn positions into indices by different rules. In the scans a strict
// comparison gives equal distances to the lower position, and the three squares are added in one
// fixed order because rounding could otherwise break a tie differently. RefKMeans draws from
// rand(), so its caller must seed that first. MakePlanes supplies random planes with deliberate
// repeats.
const RefKernel kRefKernels[4] = {
    {16, {{0, 0, 0, 7, 0}, {0, 3, 5, 1, 0}, {0, 0, 0, 0, 0}}},
    {4, {{0, 0, 0, 2, 0}, {0, 1, 1, 0, 0}, {0, 0, 0, 0, 0}}},
    {42, {{0, 0, 0, 8, 4}, {2, 4, 8, 4, 2}, {1, 2, 4, 2, 1}}},
    {48, {{0, 0, 0, 7, 5}, {3, 5, 7, 5, 3}, {1, 3, 5, 3, 1}}},
};

void RefDithering(int n, const double* plane1, const double* plane2, const double* plane3, int K,
                  const double* pal1, const double* pal2, const double* pal3, int32_t* index) {
  std::vector<double> d(K);
  for (int i = 0; i < n; ++i) {
    if (K <= 1) {
      index[i] = 0;
      continue;
    }
    for (int k = 0; k < K; ++k) {
      const double a = plane1[i] - pal1[k], b = plane2[i] - pal2[k], c = plane3[i] - pal3[k];
      d[k] = (a * a + b * b) + c * c;
    }
    // Starting from entry 0 instead of a large bound matters for NaN: if d[0] is NaN no later
    // distance compares smaller, so entry 0 stays.
    int best = 0;
    for (int k = 1; k < K; ++k)
      if (d[k] < d[best]) best = k;
    index[i] = best;
  }
}

namespace {

// Diffusion over whole-image error planes (no margins, no row rotation):
// a cell outside the image is simply not written. Returns the chosen
// palette position of every pixel.
std::vector<int> RefDiffuse(int hsize, int vsize, int dither, double per,
                            const std::vector<double> (&px)[3], int K,
                            const std::vector<double> (&pal)[3]) {
  // dither indexes the table unchecked and must be 0 to 3.
  const RefKernel& kernel = kRefKernels[dither];
  const double L = per + 0.0000001;
  // Dividing by q scales the error by L / divisor. With dither 0 and per 1, an error of 16 adds 7
  // * 16 = 112 to the right neighbour, which reads it back as about 7. The small term in L keeps q
  // finite when per is 0.
  const double q = kernel.divisor / L;
  const size_t n = static_cast<size_t>(hsize) * vsize;
  std::vector<double> err[3] = {std::vector<double>(n), std::vector<double>(n),
                                std::vector<double>(n)};
  std::vector<int> chosen(n);
  for (int y = 0; y < vsize; ++y) {
    for (int x = 0; x < hsize; ++x) {
      const size_t i = static_cast<size_t>(y) * hsize + x;
      double v[3];
      // The carried error is complete here, because the kernels give weight only to pixels later
      // in row order.
      for (int c = 0; c < 3; ++c) v[c] = px[c][i] + err[c][i] / q;
      // If no distance is below DBL_MAX, through overflow or NaN, entry 0 is used.
      double best = DBL_MAX;
      int bestK = 0;
      for (int k = 0; k < K; ++k) {
        const double a = v[0] - pal[0][k], b = v[1] - pal[1][k], c = v[2] - pal[2][k];
        const double d = (a * a + b * b) + c * c;
        if (d < best) {
          best = d;
          bestK = k;
        }
      }
      chosen[i] = bestK;
      for (int c = 0; c < 3; ++c) {
        // The error is measured from the value with its carried error, unclamped, so what earlier
        // pixels passed on travels further.
        const double e = v[c] - pal[c][bestK];
        for (int dy = 0; dy < 3; ++dy)
          for (int col = 0; col < 5; ++col) {
            const int w = kernel.weight[dy][col];
            const int tx = x + col - 2, ty = y + dy;
            // Shares falling outside the image are dropped, not spread over the other neighbours.
            // At x = 0 with dither 0, the weight 3 aims at tx = -1 and is lost.
            if (w == 0 || tx < 0 || tx >= hsize || ty >= vsize) continue;
            err[c][static_cast<size_t>(ty) * hsize + tx] += w * e;
          }
      }
    }
  }
  return chosen;
}

} // namespace

void RefDithering1(int hsize, int vsize, int dither, double per, const uint8_t* R, const uint8_t* G,
                   const uint8_t* B, int K, const uint8_t* palR, const uint8_t* palG,
                   const uint8_t* palB, int32_t* index) {
  const size_t n = static_cast<size_t>(hsize) * vsize;
  std::vector<double> px[3] = {std::vector<double>(R, R + n), std::vector<double>(G, G + n),
                               std::vector<double>(B, B + n)};
  std::vector<double> pal[3] = {std::vector<double>(palR, palR + K),
                                std::vector<double>(palG, palG + K),
                                std::vector<double>(palB, palB + K)};
  const std::vector<int> chosen = RefDiffuse(hsize, vsize, dither, per, px, K, pal);
  // The chosen colour planes, then the index pass: the last matching entry wins.
  for (size_t i = 0; i < n; ++i) {
    // With equal colours at positions 1 and 4, the diffusion picks 1 but the index written is 4.
    const uint8_t cr = palR[chosen[i]], cg = palG[chosen[i]], cb = palB[chosen[i]];
    for (int k = 0; k < K; ++k)
      if (palR[k] == cr && palG[k] == cg && palB[k] == cb) index[i] = k;
  }
}

void RefDithering2(int hsize, int vsize, int dither, double per, const double* planeA,
                   const double* planeB, const double* planeC, int K,
                   const JYUSHIN_INDEX<double>* records, int32_t* index) {
  const size_t n = static_cast<size_t>(hsize) * vsize;
  std::vector<double> px[3] = {std::vector<double>(planeB, planeB + n),
                               std::vector<double>(planeC, planeC + n),
                               std::vector<double>(planeA, planeA + n)};
  std::vector<double> pal[3];
  for (int k = 0; k < K; ++k) {
    pal[0].push_back(records[k].c1);
    pal[1].push_back(records[k].c2);
    pal[2].push_back(records[k].c3);
  }
  const std::vector<int> chosen = RefDiffuse(hsize, vsize, dither, per, px, K, pal);
  // Ties are settled by record position, while the output is the number stored in that record.
  for (size_t i = 0; i < n; ++i) index[i] = records[chosen[i]].index;
}

void RefKMeans(int n, const double* W1, const double* W2, const double* W3, const int16_t* labels,
               int K, double* W1pal, double* W2pal, double* W3pal, int32_t* index, double r,
               double g, double b, const Console& console) {
  std::vector<double> d(K), n1(K), n2(K), n3(K);
  // The moduli follow the plane order g, b, r: scales r 4, g 7.5, b 3 give 1920, 768 and 1024.
  const int m1 = TruncToInt32(g * 256), m2 = TruncToInt32(b * 256), m3 = TruncToInt32(r * 256);
  for (int iter = 1;; ++iter) {
    Print(console, Channel::err, "%d iter\n", iter);
    for (int p = 0; p < n; ++p) {
      // Edge pixels keep the index the caller preset and are left out of the sums below.
      if (labels[p] == -1) continue;
      for (int j = 0; j < K; ++j) {
        const double a = W1[p] - W1pal[j], bb = W2[p] - W2pal[j], c = W3[p] - W3pal[j];
        d[j] = (a * a + bb * bb) + c * c;
      }
      double best = DBL_MAX;
      int bestJ = 0;
      for (int j = 0; j < K; ++j)
        if (d[j] < best) {
          best = d[j];
          bestJ = j;
        }
      index[p] = bestJ;
    }
    for (int j = 0; j < K; ++j) {
      double s1 = 0, s2 = 0, s3 = 0;
      int count = 0;
      for (int p = 0; p < n; ++p)
        if (labels[p] != -1 && index[p] == j) {
          s1 += W1[p];
          s2 += W2[p];
          s3 += W3[p];
          ++count;
        }
      if (count > 0) {
        n1[j] = s1 / count;
        n2[j] = s2 / count;
        n3[j] = s3 / count;
      } else {
        // Separate declarations fix the order of the draws, and all three happen even when a
        // modulus is 0, so later draws stay in step.
        const int d1 = rand(), d2 = rand(), d3 = rand();
        n1[j] = m1 ? d1 % m1 : 0;
        n2[j] = m2 ? d2 % m2 : 0;
        n3[j] = m3 ? d3 % m3 : 0;
        Print(console, Channel::out, "RAND de dasita palette = %f %f %f\n", n1[j], n2[j], n3[j]);
      }
    }
    bool same = true;
    // Only integer parts are compared: 10.2 against 10.9 counts as settled, 10.9 against 11.0 as a
    // move.
    for (int j = 0; j < K; ++j)
      same = same && TruncToInt32(n1[j]) == TruncToInt32(W1pal[j]) &&
             TruncToInt32(n2[j]) == TruncToInt32(W2pal[j]) &&
             TruncToInt32(n3[j]) == TruncToInt32(W3pal[j]);
    // Returning before the copy below leaves the centres that the current indices were assigned
    // from; the newly computed ones are discarded.
    if (same || iter == 1000) {
      if (!same)
        Print(console, Channel::err,
              "quorvane: k-means stopped after 1000 iterations without settling\n");
      Print(console, Channel::err, "%d iter\n", iter);
      return;
    }
    for (int j = 0; j < K; ++j) {
      W1pal[j] = n1[j];
      W2pal[j] = n2[j];
      W3pal[j] = n3[j];
    }
  }
}

Planes MakePlanes(std::mt19937& rng, int n, Fill fill, int wide) {
  Planes out;
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> small(0, 6);
  std::uniform_int_distribution<int> repeat(0, 7);
  for (int i = 0; i < n; ++i) {
    const bool again = i > 0 && repeat(rng) == 0;
    for (int c = 0; c < 3; ++c) {
      double v;
      if (again) {
        // Plane c has not grown yet for this pixel, so back() is the previous pixel's component
        // and the whole colour repeats.
        v = out.p[c].back();
      } else if (fill == Fill::kUniform) {
        v = 200.0 * unit(rng) * (c == wide ? 10.0 : 1.0);
      } else if (fill == Fill::kTies) {
        // Multiples of 0.5 are exact in binary, so equal distances tie exactly.
        v = small(rng) * (c == wide ? 1.0 : 0.5);
      } else {
        // Differences this large usually overflow when squared, giving infinite distances.
        v = 1e308 * unit(rng);
      }
      out.p[c].push_back(v);
    }
  }
  return out;
}
