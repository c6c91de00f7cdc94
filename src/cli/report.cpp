#include "cli/report.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "formats/image.h"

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
  Print(console, Channel::err, "quorvane: %s, %.2f s\n", QualityText(q).c_str(), seconds);
}

namespace {

std::string Figures(const QualityFigures& q) {
  char text[96];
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
  const size_t count = size_t(n);
  std::vector<uint8_t> in[3], out[3];
  for (int c = 0; c < 3; ++c) in[c].resize(count), out[c].resize(count);
  const uint8_t* src[3] = {R, G, B};
  const uint8_t* pal[3] = {palR, palG, palB};
  std::string figures[2];
  for (int over = 0; over < 2; ++over) {
    const uint8_t bg = over ? 255 : 0;
    for (size_t i = 0; i < count; ++i)
      for (int c = 0; c < 3; ++c) {
        in[c][i] = composite(src[c][i], A[i], bg);
        out[c][i] = composite(pal[c][index[i]], palA[index[i]], bg);
      }
    figures[over] = Figures(MeasureQuality(int(n), in[0].data(), in[1].data(), in[2].data(),
                                           out[0].data(), out[1].data(), out[2].data(), threads));
  }
  double alphaError = 0;
  std::set<uint32_t> used;
  for (size_t i = 0; i < count; ++i) {
    const int32_t k = index[i];
    alphaError += std::abs(int(A[i]) - int(palA[k]));
    used.insert(palA[k] == 0 ? 0
                             : uint32_t(palA[k]) << 24 | uint32_t(palR[k]) << 16 |
                                   uint32_t(palG[k]) << 8 | palB[k]);
  }
  const int colours = int(used.size());
  Print(console, Channel::err,
        "quorvane: over black %s; over white %s; mean alpha error %.3f, %d colour%s, %.2f s\n",
        figures[0].c_str(), figures[1].c_str(), count ? alphaError / double(count) : 0.0, colours,
        colours == 1 ? "" : "s", seconds);
}
