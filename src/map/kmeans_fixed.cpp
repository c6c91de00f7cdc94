// K-means refinement around fixed entries.
#include "map/kmeans_fixed.h"

#include <ctime>
#include <numeric>
#include <vector>

#include "common/labels.h"
#include "common/numeric.h"
#include "common/time_text.h"
#include "map/kmeans.h"
#include "map/nearest.h"

// Refines the palette in place by Lloyd iterations in which the first `fixed` entries attract
// colours but are never moved. The work is done on distinct colours weighted by their pixel
// counts, so only the first count visits the pixels. Each pass maps the colours through Dithering,
// then moves the other entries to their weighted means, until no component's integer part changes
// or the iteration limit is reached.
void KMeansFixed(int n, const ColourW* colours, int ncolours, const uint32_t* id,
                 const int16_t* labels, int K, int fixed, double* W1pal, double* W2pal,
                 double* W3pal, char* startText, char* endText, const RunContext& ctx) {
  TimeText(time(nullptr), startText);
  std::vector<int64_t> pixelsOf(size_t(ncolours), 0);
  // A colour found only on edge pixels keeps a count of 0 and pulls no entry.
  for (int p = 0; p < n; ++p)
    if (labels[p] != kLabelEdge) ++pixelsOf[id[p]];
  // Every colour is one query of the nearest mapping.
  std::vector<uint32_t> self(static_cast<size_t>(ncolours));
  // With identity ids, assigned[c] is the entry of colour c.
  std::iota(self.begin(), self.end(), 0u);
  std::vector<int32_t> assigned(static_cast<size_t>(ncolours));
  std::vector<double> sum1(static_cast<size_t>(K)), sum2(static_cast<size_t>(K)),
      sum3(static_cast<size_t>(K));
  std::vector<int64_t> count(static_cast<size_t>(K));

  int iter = 0;
  for (;;) {
    ++iter;
    Print(ctx.console, Channel::err, "%d iter\n", iter);
    ReportProgress(ctx, ProgressStage::kmeans, iter, kKMeansMaxIterations);
    Dithering(ncolours, colours, ncolours, self.data(), K, W1pal, W2pal, W3pal, assigned.data(),
              ctx);
    std::fill(sum1.begin(), sum1.end(), 0.0);
    std::fill(sum2.begin(), sum2.end(), 0.0);
    std::fill(sum3.begin(), sum3.end(), 0.0);
    std::fill(count.begin(), count.end(), 0);
    for (int c = 0; c < ncolours; ++c) {
      if (pixelsOf[size_t(c)] == 0) continue;
      const size_t j = size_t(assigned[size_t(c)]);
      // Values 10 on 3 pixels and 20 on 1 give 50 / 4 = 12.5.
      const double m = double(pixelsOf[size_t(c)]);
      sum1[j] += colours[c].w1 * m;
      sum2[j] += colours[c].w2 * m;
      sum3[j] += colours[c].w3 * m;
      count[j] += pixelsOf[size_t(c)];
    }
    bool settled = true;
    for (int j = fixed; j < K; ++j) {
      // An entry without pixels stays put, which avoids dividing by zero and does not delay
      // settling.
      if (count[size_t(j)] == 0) continue;
      const double c = double(count[size_t(j)]);
      const double v1 = sum1[size_t(j)] / c, v2 = sum2[size_t(j)] / c, v3 = sum3[size_t(j)] / c;
      // Compared before the overwrite below: 12.1 to 12.9 counts as settled, 12.9 to 13.0 does
      // not.
      settled = settled && TruncToInt32(v1) == TruncToInt32(W1pal[j]) &&
                TruncToInt32(v2) == TruncToInt32(W2pal[j]) &&
                TruncToInt32(v3) == TruncToInt32(W3pal[j]);
      W1pal[j] = v1;
      W2pal[j] = v2;
      W3pal[j] = v3;
    }
    if (settled) break;
    if (iter >= kKMeansMaxIterations) {
      Print(ctx.console, Channel::err,
            "quorvane: k-means stopped after %d iterations without settling\n",
            kKMeansMaxIterations);
      break;
    }
  }
  Print(ctx.console, Channel::err, "%d iter\n", iter);
  TimeText(time(nullptr), endText);
}
