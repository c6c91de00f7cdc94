// K-means refinement of the working palette.
#include "map/kmeans.h"

#include <algorithm>
#include <cfloat>
#include <ctime>
#include <vector>

#include "common/crand.h"
#include "common/labels.h"
#include "common/numeric.h"
#include "common/time_text.h"
#include "map/palette_search.h"

namespace {

// A random centre component in [0, scale*256) for one axis. The draw is
// made whatever the modulus, so the sequence of draws never shifts; a
// modulus of 0 gives 0. The modulus is scale*256 truncated and saturated to
// 32 bits, and the remainder of a negative modulus follows C++ (the sign of
// the non-negative draw), so it lies in [0, |modulus|).
double RandomComponent(double scale, CRand& random) {
  const int draw = random.Next();
  const int32_t m = TruncToInt32(scale * 256);
  return m == 0 ? 0.0 : static_cast<double>(draw % m);
}

bool SameIntegerParts(int K, const double* a, const double* b) {
  for (int j = 0; j < K; ++j)
    if (TruncToInt32(a[j]) != TruncToInt32(b[j])) return false;
  return true;
}

} // namespace

void KMeans(int n, const double* W1, const double* W2, const double* W3, const int16_t* labels,
            int K, double* W1pal, double* W2pal, double* W3pal, int32_t* index, double r, double g,
            double b, char* startText, char* endText, const RunContext& ctx) {
  TimeText(time(nullptr), startText);
  const int k = K > 0 ? K : 0;
  std::vector<double> sum1(k), sum2(k), sum3(k), new1(k), new2(k), new3(k);
  std::vector<int> count(k);
  PaletteSearch search;
  // The run's own generator, in the state of a process that never seeded
  // rand(): every run draws the same centres, whatever else runs beside it.
  CRand random;
  int iter = 0;
  for (;;) {
    ++iter;
    Print(ctx.console, Channel::err, "%d iter\n", iter);
    ReportProgress(ctx, ProgressStage::kmeans, iter, kKMeansMaxIterations);

    BuildPaletteSearch(&search, k, W1pal, W2pal, W3pal);
    // The last assigned pixel answers an identical colour and hints at a
    // similar one; from the second iteration on the pixel's own previous
    // entry is the better hint.
    int prev = -1;
    for (int p = 0; p < n && k > 0; ++p) {
      if (labels[p] == kLabelEdge) continue;
      if (prev >= 0 && W1[p] == W1[prev] && W2[p] == W2[prev] && W3[p] == W3[prev]) {
        index[p] = index[prev];
      } else {
        const int32_t hint = iter > 1 ? index[p] : (prev >= 0 ? index[prev] : -1);
        index[p] = NearestEntry(search, W1[p], W2[p], W3[p], DBL_MAX, 0, hint);
      }
      prev = p;
    }

    // One pass in pixel order adds to every entry's sums in pixel order.
    std::fill(sum1.begin(), sum1.end(), 0.0);
    std::fill(sum2.begin(), sum2.end(), 0.0);
    std::fill(sum3.begin(), sum3.end(), 0.0);
    std::fill(count.begin(), count.end(), 0);
    for (int p = 0; p < n && k > 0; ++p) {
      if (labels[p] == kLabelEdge) continue;
      const int32_t j = index[p];
      sum1[j] += W1[p];
      sum2[j] += W2[p];
      sum3[j] += W3[p];
      ++count[j];
    }
    for (int j = 0; j < k; ++j) {
      if (count[j] > 0) {
        new1[j] = sum1[j] / count[j];
        new2[j] = sum2[j] / count[j];
        new3[j] = sum3[j] / count[j];
      } else {
        new1[j] = RandomComponent(g, random);
        new2[j] = RandomComponent(b, random);
        new3[j] = RandomComponent(r, random);
        Print(ctx.console, Channel::out, "RAND de dasita palette = %f %f %f\n", new1[j], new2[j],
              new3[j]);
      }
    }

    if (SameIntegerParts(k, new1.data(), W1pal) && SameIntegerParts(k, new2.data(), W2pal) &&
        SameIntegerParts(k, new3.data(), W3pal))
      break;
    // An entry that stays empty is drawn anew every time and could keep the
    // test failing forever; the limit ends the loop as if it had passed.
    if (iter >= kKMeansMaxIterations) {
      Print(ctx.console, Channel::err,
            "quorvane: k-means stopped after %d iterations without settling\n",
            kKMeansMaxIterations);
      break;
    }
    std::copy(new1.begin(), new1.end(), W1pal);
    std::copy(new2.begin(), new2.end(), W2pal);
    std::copy(new3.begin(), new3.end(), W3pal);
  }
  Print(ctx.console, Channel::err, "%d iter\n", iter);
  TimeText(time(nullptr), endText);
}
