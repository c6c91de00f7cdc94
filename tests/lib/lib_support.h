// Helpers for tests of the C library: images as interleaved RGB, handles that
// free themselves, and a run's output gathered into plain values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quorvane/quorvane.h"

struct SettingsFree {
  void operator()(qv_settings* s) const { qv_settings_free(s); }
};
struct ResultFree {
  void operator()(qv_result* r) const { qv_result_free(r); }
};
using SettingsPtr = std::unique_ptr<qv_settings, SettingsFree>;
using ResultPtr = std::unique_ptr<qv_result, ResultFree>;

// 3 bytes a pixel, R, G, B, rows of `stride` bytes.
struct RgbImage {
  int32_t width = 0, height = 0;
  size_t stride = 0;
  std::vector<uint8_t> pixels;
};

// A committed BMP file (tests/fixtures/NAME or samples/NAME), tightly packed.
RgbImage LoadImage(const std::string& path);

// The same image with `extra` bytes of noise after every row.
RgbImage Padded(const RgbImage& image, size_t extra);

// A name and its value text (null for a spelling that takes none).
using Setting = std::pair<const char*, const char*>;

// Settings with every entry set in order; a failed set fails the test.
SettingsPtr MakeSettings(const std::vector<Setting>& settings);

// Pairs of command-line arguments as settings.
std::vector<Setting> FromArgs(const std::vector<std::string>& args);

// Everything a run gives, as values.
struct RunOutput {
  qv_status status = QV_ERROR_INTERNAL;
  std::string message;
  int index_bits = 0;
  std::vector<uint8_t> palette;
  std::vector<int32_t> indices;
  std::string out, err; // the lines of each stream, in order
  std::string times[4];
};

RunOutput RunImage(const qv_settings* settings, const RgbImage& image);

// The output as the command line would write it: the BMP file's bytes.
std::string BmpBytes(const RunOutput& run, int32_t width, int32_t height);
