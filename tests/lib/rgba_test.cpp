// The library's entry for images with alpha: an opaque image gives what the
// RGB entry gives, one with alpha the palette the program's PNG shows.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cli/run_binary.h"
#include "formats/encode.h"
#include "formats/read.h"
#include "lib/lib_support.h"

namespace {

// Sends four-channel pixels through qv_run_rgba and checks the outcome against two other routes:
// the three-channel library run and the command-line program. RunRgba copies what the result
// handle holds into an RgbaRun, so the tests compare plain vectors and strings once the handle is
// gone. Each test feeds both routes the same pixels and the same colour count, so a difference
// comes from the route taken.
const std::string kFixtures = QUORVANE_SOURCE_DIR "/tests/fixtures/";

struct RgbaRun {
  qv_status status = QV_ERROR_INTERNAL;
  // Starts at -1, neither the 0 nor the 1 the tests expect, so a run without a result cannot pass
  // for a finished one.
  int has_alpha = -1;
  std::vector<uint8_t> palette, rgba;
  std::vector<int32_t> indices;
  std::string out;
};

RgbaRun RunRgba(const qv_settings* settings, const std::vector<uint8_t>& pixels, int32_t width,
                int32_t height, size_t stride) {
  RgbaRun run;
  qv_result* raw = nullptr;
  run.status = qv_run_rgba(settings, pixels.data(), width, height, stride, &raw, nullptr);
  ResultPtr result(raw);
  // Without a result only the status is filled in, which is all the short-stride check needs.
  if (!result) return run;
  run.has_alpha = qv_result_has_alpha(result.get());
  const size_t K = size_t(qv_result_palette_size(result.get()));
  run.palette.assign(qv_result_palette(result.get()), qv_result_palette(result.get()) + 3 * K);
  run.rgba.assign(qv_result_palette_rgba(result.get()),
                  qv_result_palette_rgba(result.get()) + 4 * K);
  const uint8_t* i8 = qv_result_indices8(result.get());
  // Widened to 32 bits to compare directly with the indices of RunOutput; one byte an index is
  // enough for the 16 and 12 colours asked for here.
  for (size_t i = 0; i < size_t(width) * size_t(height); ++i) run.indices.push_back(i8[i]);
  for (size_t k = 0; k < qv_result_line_count(result.get()); ++k) {
    qv_stream stream;
    const char* line = qv_result_line(result.get(), k, &stream);
    if (stream == QV_STREAM_OUT) run.out += line;
  }
  return run;
}

TEST(LibraryRgba, AnOpaqueImageGivesWhatTheRgbEntryGives) {
  const RgbImage rgb = LoadImage(kFixtures + "scene24x18.bmp");
  // Four bytes a pixel and three of padding a row.
  const size_t stride = size_t(rgb.width) * 4 + 3;
  // The 7 stays in the padding: at a width of 24 the stride is 99, and bytes 96 to 98 of a row
  // would upset the result if read as pixels.
  std::vector<uint8_t> rgba(stride * size_t(rgb.height), 7);
  for (int32_t y = 0; y < rgb.height; ++y)
    for (int32_t x = 0; x < rgb.width; ++x) {
      uint8_t* p = &rgba[size_t(y) * stride + 4 * size_t(x)];
      const uint8_t* q = &rgb.pixels[(size_t(y) * rgb.width + x) * 3];
      p[0] = q[0], p[1] = q[1], p[2] = q[2], p[3] = 255;
    }
  SettingsPtr settings = MakeSettings({{"colors", "16"}});
  const RunOutput plain = RunImage(settings.get(), rgb);
  const RgbaRun run = RunRgba(settings.get(), rgba, rgb.width, rgb.height, stride);
  ASSERT_EQ(run.status, QV_OK);
  EXPECT_EQ(run.has_alpha, 0);
  EXPECT_EQ(run.palette, plain.palette);
  EXPECT_EQ(run.indices, plain.indices);
  EXPECT_EQ(run.out, plain.out);
  for (size_t k = 0; k < run.rgba.size() / 4; ++k) EXPECT_EQ(run.rgba[4 * k + 3], 255);
  // One byte short of a full row: 95 where 24 pixels need 96.
  EXPECT_EQ(RunRgba(settings.get(), rgba, rgb.width, rgb.height, size_t(rgb.width) * 4 - 1).status,
            QV_ERROR_GEOMETRY);
}

TEST(LibraryRgba, AnImageWithAlphaGivesThePixelsOfTheProgramsPng) {
  // 23x17: an antialiased disc on a transparent background.
  const int32_t w = 23, h = 17;
  PngPicture s{w, h, 6, 8};
  std::vector<uint8_t> pixels;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Alpha is 255 within 4.95 of the centre, 0 from 7.5 outwards and a ramp between: at x 5, y
      // 8 the distance is about 6.2, which gives 129.
      const int a = int(std::clamp((7.5 - std::hypot(x - 11.2, y - 8.1)) * 100, 0.0, 255.0));
      // The colours go on varying where alpha is 0, so the zeros compared at the end must come
      // from the run, not from the input.
      for (int v : {x * 11, 255 - y * 9, (x * y) & 255, a}) {
        pixels.push_back(uint8_t(v));
        s.samples.push_back(uint16_t(v));
      }
    }
  TempDir dir;
  const Bytes encoded = png_encode(s);
  write_file(dir.file("in.png"), std::string(encoded.begin(), encoded.end()));
  const RunResult cli = run_quorvane({"-i", "in.png", "-o", "out.png", "--colors", "12"}, dir.path);
  ASSERT_EQ(cli.status, 0) << cli.err;
  ReadOptions opts;
  opts.keep_alpha = true;
  DecodedImage png;
  ASSERT_EQ(image_read_path(dir.file("out.png").c_str(), opts, &png).status, ReadStatus::ok);
  ASSERT_FALSE(png.A.empty());

  SettingsPtr settings = MakeSettings({{"colors", "12"}});
  const RgbaRun run = RunRgba(settings.get(), pixels, w, h, size_t(w) * 4);
  ASSERT_EQ(run.status, QV_OK);
  EXPECT_EQ(run.has_alpha, 1);
  EXPECT_EQ(run.out, cli.out);
  EXPECT_EQ(run.rgba[4 * 11 + 3], 0); // the transparent entry is the last
  // Pixels are compared by colour through the palette, so the order of the entries in the file
  // does not matter.
  size_t wrong = 0;
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    const uint8_t* e = &run.rgba[4 * size_t(run.indices[i])];
    // A pixel of alpha 0 is 0, 0, 0, 0 in both.
    wrong += e[0] != png.R[i] || e[1] != png.G[i] || e[2] != png.B[i] || e[3] != png.A[i];
  }
  EXPECT_EQ(wrong, 0u);
}

} // namespace
