// qv_remap and qv_run_shared: a given palette kept byte for byte and
// reached by nearest distance, a shared palette of one image equal to qv_run,
// and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib/lib_support.h"
#include "quorvane/quorvane.h"

namespace {

const std::string kScene = QUORVANE_SOURCE_DIR "/tests/fixtures/scene24x18.bmp";
const std::string kLetter = QUORVANE_SOURCE_DIR "/tests/fixtures/letter_f.bmp";

// On success there is one handle for each image, in the order given; on failure the handles are
// expected to be null.
struct Results {
  qv_status status;
  std::string message;
  std::vector<ResultPtr> results;
};

Results Shared(const qv_settings* s, const std::vector<RgbImage>& images) {
  std::vector<qv_image> list;
  for (const RgbImage& i : images) list.push_back({i.pixels.data(), i.width, i.height, i.stride});
  // Each slot starts as a non-null marker, so a null found after a refusal was written by the
  // library and not left over from here. The markers must be overwritten in any case, since the
  // slots are handed to owning pointers below.
  std::vector<qv_result*> raw(list.size(), reinterpret_cast<qv_result*>(1));
  char* message = nullptr;
  Results r;
  r.status = qv_run_shared(s, list.data(), list.size(), raw.data(), &message);
  if (message) r.message = message;
  qv_message_free(message);
  for (qv_result* p : raw) r.results.emplace_back(p);
  return r;
}

std::vector<int32_t> Indices(const qv_result* r) {
  const size_t n = size_t(qv_result_width(r)) * size_t(qv_result_height(r));
  const uint8_t* i8 = qv_result_indices8(r);
  const uint16_t* i16 = qv_result_indices16(r);
  std::vector<int32_t> out;
  // Both index widths are widened to 32 bits, so results can be compared whichever one they hold.
  for (size_t i = 0; i < n; ++i) out.push_back(i8 ? i8[i] : i16[i]);
  return out;
}

std::vector<uint8_t> Palette(const qv_result* r) {
  const uint8_t* p = qv_result_palette(r);
  // The braces pick the constructor from a range, since pointers cannot serve as byte elements.
  // The bytes are copied and stay valid after the result is freed.
  return {p, p + 3 * size_t(qv_result_palette_size(r))};
}

TEST(PaletteApi, ASharedPaletteOfOneImageIsQvRun) {
  const RgbImage scene = LoadImage(kScene);
  // The 300 colours ask for more entries than an 8-bit index can address, while 12 fit easily.
  for (const std::vector<Setting>& settings :
       {std::vector<Setting>{{"--colors", "12"}},
        std::vector<Setting>{{"--colors", "300"}, {"--kmeans", nullptr}},
        std::vector<Setting>{{"--diffusion", "rgb"}, {"--preset", "best"}}}) {
    SettingsPtr s = MakeSettings(settings);
    const RunOutput plain = RunImage(s.get(), scene);
    ASSERT_EQ(plain.status, QV_OK);
    Results shared = Shared(s.get(), {scene});
    ASSERT_EQ(shared.status, QV_OK) << shared.message;
    const qv_result* r = shared.results[0].get();
    EXPECT_EQ(Palette(r), plain.palette);
    EXPECT_EQ(Indices(r), plain.indices);
    std::string out;
    for (size_t k = 0; k < qv_result_line_count(r); ++k) {
      qv_stream stream;
      const char* line = qv_result_line(r, k, &stream);
      // Only standard output is gathered: the error lines carry times, which differ between two
      // runs.
      if (stream == QV_STREAM_OUT) out += line;
    }
    EXPECT_EQ(out, plain.out);
  }
  // Several images: one palette, each its own indices.
  SettingsPtr s = MakeSettings({{"--colors", "9"}});
  // The images differ in size, so each result must keep its own geometry: the letter is 6 wide and
  // has 30 indices, hence 5 rows, against 432 indices for the scene.
  Results two = Shared(s.get(), {scene, LoadImage(kLetter)});
  ASSERT_EQ(two.status, QV_OK) << two.message;
  EXPECT_EQ(Palette(two.results[0].get()), Palette(two.results[1].get()));
  EXPECT_EQ(qv_result_width(two.results[1].get()), 6);
  EXPECT_EQ(Indices(two.results[1].get()).size(), 30u);
}

TEST(PaletteApi, RemapKeepsThePaletteAndTakesTheNearestEntry) {
  const RgbImage scene = LoadImage(kScene);
  // Unit weights and gammas, no rotation and no diffusion reduce the library's choice to the plain
  // squared RGB distance computed below. Changing one of them would make the expected indices
  // wrong.
  SettingsPtr s = MakeSettings({{"--space", "rgb"},
                                {"--weight-r", "1"},
                                {"--weight-g", "1"},
                                {"--weight-b", "1"},
                                {"--gamma-r", "1"},
                                {"--gamma-g", "1"},
                                {"--gamma-b", "1"},
                                {"--gamma-y", "1"},
                                {"--rotate", "0"},
                                {"--diffusion", "none"}});
  // Entries 1 and 5 are both 10, 10, 10. The duplicate must survive in the palette, and it also
  // tests how ties are settled.
  const std::vector<uint8_t> palette = {250, 250, 250, 10, 10, 10,  200, 40, 40,
                                        40,  200, 40,  40, 40, 200, 10,  10, 10};
  qv_result* raw = nullptr;
  ASSERT_EQ(qv_remap(s.get(), scene.pixels.data(), scene.width, scene.height, scene.stride,
                     palette.data(), 6, &raw, nullptr),
            QV_OK);
  ResultPtr r(raw);
  EXPECT_EQ(Palette(r.get()), palette);
  const std::vector<int32_t> indices = Indices(r.get());
  for (int32_t p = 0; p < scene.width * scene.height; ++p) {
    // Rows are found through the stride. With 24 pixels a row and a stride of 72, pixel 30 is row
    // 1, column 6, at byte 72 + 18 = 90.
    const uint8_t* px =
        scene.pixels.data() + size_t(p / scene.width) * scene.stride + 3 * size_t(p % scene.width);
    int best = -1;
    long bestD = 0;
    for (int k = 0; k < 6; ++k) {
      long d = 0;
      for (int c = 0; c < 3; ++c) {
        const long e = long(px[c]) - palette[size_t(3 * k + c)];
        d += e * e;
      }
      // The strict comparison keeps the first of equal entries. A pixel of 10, 10, 10 reaches
      // distance 0 at entry 1, and entry 5 with the same distance does not replace it, so the
      // library must answer 1.
      if (best < 0 || d < bestD) {
        best = k;
        bestD = d;
      }
    }
    EXPECT_EQ(indices[size_t(p)], best) << p;
  }
}

TEST(PaletteApi, RefusalsLeaveNoResult) {
  const RgbImage scene = LoadImage(kScene);
  SettingsPtr s = MakeSettings({});
  const uint8_t palette[6] = {0, 0, 0, 255, 255, 255};
  // A non-null start shows that the refusal itself clears the pointer.
  qv_result* raw = reinterpret_cast<qv_result*>(1);
  char* message = nullptr;
  EXPECT_EQ(qv_remap(s.get(), scene.pixels.data(), scene.width, scene.height, scene.stride, palette,
                     0, &raw, &message),
            QV_ERROR_OUT_OF_RANGE);
  EXPECT_EQ(raw, nullptr);
  EXPECT_STREQ(message, "quorvane: a palette of 0 colours: it must have 1 to 32767");
  qv_message_free(message);
  // The message pointer may be null as well: the status alone reports the refusal.
  EXPECT_EQ(qv_remap(s.get(), scene.pixels.data(), scene.width, scene.height, scene.stride, nullptr,
                     2, &raw, nullptr),
            QV_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(qv_remap(s.get(), scene.pixels.data(), 0, scene.height, scene.stride, palette, 2, &raw,
                     nullptr),
            QV_ERROR_GEOMETRY);

  RgbImage flat = scene;
  // Two bytes cannot hold a row of 24 pixels, which needs 72.
  flat.stride = 2;
  // The valid image comes first, yet one bad image refuses the whole call and the first slot must
  // be null too.
  Results bad = Shared(s.get(), {scene, flat});
  EXPECT_EQ(bad.status, QV_ERROR_GEOMETRY);
  // Searching backwards from position 0 can match only at the start, so this checks the prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(bad.message.rfind("quorvane: a stride of 2 bytes", 0), 0u) << bad.message;
  for (const ResultPtr& r : bad.results) EXPECT_EQ(r.get(), nullptr);
  EXPECT_EQ(Shared(s.get(), {}).status, QV_ERROR_NULL_ARGUMENT);
}

// Progress is reported by both entries as by qv_run, and a callback that asks
// to stop cancels them with no result.
TEST(PaletteApi, ProgressIsReportedAndCanCancel) {
  const RgbImage scene = LoadImage(kScene);
  const uint8_t palette[] = {0, 0, 0, 255, 255, 255, 200, 30, 10};
  struct Seen {
    std::vector<qv_stage> stages;
    int64_t done = 0;
    bool stop = false;
  };
  // It captures nothing, so it converts to the plain function pointer the C interface takes; its
  // state travels through the user pointer.
  const auto note = [](void* user, qv_stage stage, int64_t done, int64_t) {
    auto* seen = static_cast<Seen*>(user);
    seen->stages.push_back(stage);
    seen->done = done;
    return seen->stop ? 1 : 0;
  };
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop);
    SettingsPtr s = MakeSettings({{"--colors", "6"}});
    Seen remapped{{}, 0, stop}, shared{{}, 0, stop};
    qv_settings_set_progress(s.get(), note, &remapped);
    qv_result* raw = reinterpret_cast<qv_result*>(1);
    char* message = nullptr;
    const qv_status status = qv_remap(s.get(), scene.pixels.data(), scene.width, scene.height,
                                      scene.stride, palette, 3, &raw, &message);
    ResultPtr result(raw);
    const std::string text = message ? message : "";
    qv_message_free(message);
    // The same settings serve both calls, so the callback is pointed at the second record before
    // the shared run. Otherwise its stages would be added to those of the remap.
    qv_settings_set_progress(s.get(), note, &shared);
    const Results together = Shared(s.get(), {scene, scene});
    if (stop) {
      EXPECT_EQ(status, QV_ERROR_CANCELLED);
      EXPECT_EQ(text, "quorvane: the run was cancelled by its progress callback");
      EXPECT_EQ(result, nullptr);
      EXPECT_EQ(together.status, QV_ERROR_CANCELLED);
      EXPECT_EQ(together.message, "quorvane: the run was cancelled by its progress callback");
      for (const ResultPtr& r : together.results) EXPECT_EQ(r, nullptr);
      // A single report means the first request to stop was obeyed and the callback was not called
      // again.
      EXPECT_EQ(remapped.stages.size(), 1u);
      EXPECT_EQ(shared.stages.size(), 1u);
    } else {
      ASSERT_EQ(status, QV_OK) << text;
      ASSERT_EQ(together.status, QV_OK) << together.message;
      EXPECT_EQ(remapped.stages.back(), QV_STAGE_DIFFUSION);
      // Progress in this last stage counts rows, so the final report equals the image height, 18
      // here.
      EXPECT_EQ(remapped.done, scene.height);
      EXPECT_EQ(shared.stages.front(), QV_STAGE_PREPARE);
      // The shared run has to build its palette, so a cut must appear between preparation and
      // diffusion.
      EXPECT_NE(std::find(shared.stages.begin(), shared.stages.end(), QV_STAGE_CUT),
                shared.stages.end());
      EXPECT_EQ(shared.stages.back(), QV_STAGE_DIFFUSION);
    }
  }
}

} // namespace
