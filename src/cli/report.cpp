/*
 * Rebuilds the quantized image as three full planes from the index map and palette, then measures
 * it against the input.
 */
#include "cli/report.h"

#include <vector>

#include "quality/quality.h"

void print_report(const Console& console, int64_t n, const uint8_t* R, const uint8_t* G,
                  const uint8_t* B, const int32_t* index, const uint8_t* palR, const uint8_t* palG,
                  const uint8_t* palB, double seconds, int threads) {
  const size_t count = size_t(n);
  std::vector<uint8_t> outR(count), outG(count), outB(count);
  for (int64_t i = 0; i < n; ++i) {
    outR[i] = palR[index[i]];
    outG[i] = palG[index[i]];
    outB[i] = palB[index[i]];
  }
  const QualityFigures q =
      MeasureQuality(int(n), R, G, B, outR.data(), outG.data(), outB.data(), threads);
  // The prefix makes IsDiagnostic accept this line, so a console that filters for quiet still
  // passes it.
  Print(console, Channel::err, "quorvane: %s, %.2f s\n", QualityText(q).c_str(), seconds);
}
