/*
 * Sums up a finished run in one line on the error channel. For an opaque image the output planes
 * are rebuilt from index map and palette and then measured; with alpha the measurement takes index
 * and palette itself, and its two results are formatted by one helper.
 */
#include "cli/report.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "quality/quality.h"

void print_report(const Console& console, int64_t n, const uint8_t* R, const uint8_t* G,
                  const uint8_t* B, const int32_t* index, const uint8_t* palR, const uint8_t* palG,
                  const uint8_t* palB, double seconds, int threads) {
  const size_t count = size_t(n);
  std::vector<uint8_t> outR(count), outG(count), outB(count);
  // Indices are used unchecked, so each must be a valid entry of all three palette arrays.
  for (int64_t i = 0; i < n; ++i) {
    outR[i] = palR[index[i]];
    outG[i] = palG[index[i]];
    outB[i] = palB[index[i]];
  }
  const QualityFigures q =
      MeasureQuality(int(n), R, G, B, outR.data(), outG.data(), outB.data(), threads);
  Print(console, Channel::err, "quorvane: %s, %.2f s\n", QualityText(q).c_str(), seconds);
}

namespace {

std::string Figures(const QualityFigures& q) {
  char text[96];
  // PSNR is infinite when the squared error is zero; printf may spell that "inf" or "infinity", so
  // the text is fixed here.
  if (std::isinf(q.psnr))
    std::snprintf(text, sizeof text, "PSNR inf dB, mean CIEDE2000 %.3f", q.mean_de2000);
  else
    std::snprintf(text, sizeof text, "PSNR %.2f dB, mean CIEDE2000 %.3f", q.psnr, q.mean_de2000);
  return text;
}

} // namespace

void print_report_alpha(const Console& console, int64_t n, const uint8_t* R, const uint8_t* G,
                        const uint8_t* B, const uint8_t* A, const int32_t* index,
                        const uint8_t* palR, const uint8_t* palG, const uint8_t* palB,
                        const uint8_t* palA, double seconds, int threads) {
  const AlphaQualityFigures f =
      MeasureQualityAlpha(int(n), R, G, B, A, index, palR, palG, palB, palA, threads);
  // The temporary strings live until Print returns, which keeps their c_str() pointers valid.
  Print(console, Channel::err,
        "quorvane: over black %s; over white %s; mean alpha error %.3f, %d colour%s, %.2f s\n",
        Figures(f.over_black).c_str(), Figures(f.over_white).c_str(), f.mean_alpha_error, f.colors,
        f.colors == 1 ? "" : "s", seconds);
}
