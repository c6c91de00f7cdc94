// Prints the quality figures of an image against its reference, the same
// figures as quorvane's --report, so that other programs' results can be
// measured alike, followed by the 99th-percentile CIEDE2000 and the colours
// covering at least 0.5% of the pixels that have no output colour within
// CIEDE2000 1.0 (of how many there are):
//   PSNR 34.52 dB, mean CIEDE2000 1.874, 256 colours, p99 CIEDE2000 6.10, large colours missed 0/12
// With --over RRGGBB both images are composited over that colour first
// (images with alpha: measure over black and over white).
// Usage: quality_of [--over RRGGBB] <reference image> <image>
#include <cstdio>
#include <cstring>

#include "formats/read.h"
#include "quality/detail.h"
#include "quality/quality.h"

namespace {

bool parse_colour(const char* text, uint8_t rgb[3]) {
  unsigned v = 0;
  int used = 0;
  if (std::strlen(text) != 6 || std::sscanf(text, "%6x%n", &v, &used) != 1 || used != 6)
    return false;
  rgb[0] = uint8_t(v >> 16), rgb[1] = uint8_t(v >> 8), rgb[2] = uint8_t(v);
  return true;
}

} // namespace

int main(int argc, char** argv) {
  ReadOptions opts;
  if (argc == 5 && std::strcmp(argv[1], "--over") == 0) {
    if (!parse_colour(argv[2], opts.background)) {
      std::fprintf(stderr, "quality_of: %s is not a colour RRGGBB\n", argv[2]);
      return 2;
    }
    argv += 2;
    argc -= 2;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: quality_of [--over RRGGBB] <reference image> <image>\n");
    return 2;
  }
  DecodedImage ref, img;
  for (int k = 0; k < 2; ++k) {
    const ReadResult r = image_read_path(argv[1 + k], opts, k == 0 ? &ref : &img);
    if (r.status != ReadStatus::ok) {
      std::fprintf(stderr, "quality_of: %s: %s\n", argv[1 + k], r.reason.c_str());
      return 1;
    }
  }
  if (ref.hsize != img.hsize || ref.vsize != img.vsize) {
    std::fprintf(stderr, "quality_of: the images differ in size\n");
    return 1;
  }
  const QualityFigures q =
      MeasureQuality(ref.hsize * ref.vsize, ref.R.data(), ref.G.data(), ref.B.data(), img.R.data(),
                     img.G.data(), img.B.data(), 0);
  const QualityDetail d = MeasureDetail(ref.hsize * ref.vsize, ref.R.data(), ref.G.data(),
                                        ref.B.data(), img.R.data(), img.G.data(), img.B.data());
  std::printf("%s, p99 CIEDE2000 %.2f, large colours missed %d/%d\n", QualityText(q).c_str(),
              d.p99_de2000, d.large_colours_missed, d.large_colours);
  return 0;
}
