/*
 * Carries an image through the library and brings the outcome back as plain values that tests can
 * compare. A BMP file is unpacked into interleaved pixels, name and value pairs become a settings
 * handle, and a run copies everything out of the result before the handle is freed. Those copies
 * can then be encoded again as a BMP file in memory, for a byte comparison with one from the
 * command line.
 */
#include "lib/lib_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "cli/run_binary.h"
#include "formats/bmp.h"

RgbImage LoadImage(const std::string& path) {
  const std::string bytes = read_file(path);
  BmpImage planes;
  const BmpResult res =
      bmp_parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &planes);
  // A failed parse is recorded but does not stop the caller, which goes on with whatever the
  // planes hold.
  EXPECT_EQ(res.status, BmpStatus::ok) << path;
  RgbImage image;
  image.width = planes.hsize;
  image.height = planes.vsize;
  image.stride = size_t(planes.hsize) * 3;
  for (size_t i = 0; i < planes.R.size(); ++i)
    image.pixels.insert(image.pixels.end(), {planes.R[i], planes.G[i], planes.B[i]});
  return image;
}

RgbImage Padded(const RgbImage& image, size_t extra) {
  RgbImage padded = image;
  padded.stride = image.stride + extra;
  padded.pixels.clear();
  uint32_t noise = 12345;
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* row = image.pixels.data() + size_t(y) * image.stride;
    padded.pixels.insert(padded.pixels.end(), row, row + size_t(image.width) * 3);
    // The unsigned product wraps, so the noise is the same on each run; its top byte is taken. A
    // 24 pixel row with 5 extra bytes has a stride of 77.
    for (size_t k = 0; k < extra; ++k) padded.pixels.push_back(uint8_t((noise *= 69069u) >> 24));
  }
  return padded;
}

SettingsPtr MakeSettings(const std::vector<Setting>& settings) {
  SettingsPtr s(qv_settings_create());
  EXPECT_TRUE(s);
  for (const auto& [name, value] : settings) {
    char* message = nullptr;
    // The streamed text is evaluated only on failure, after the call has had its chance to fill in
    // the message.
    EXPECT_EQ(qv_settings_set(s.get(), name, value, &message), QV_OK)
        << name << " " << (value ? value : "(none)") << ": " << (message ? message : "");
    qv_message_free(message);
  }
  return s;
}

// The pairs point into the strings of args, which must outlive them. A last argument without a
// partner is dropped.
std::vector<Setting> FromArgs(const std::vector<std::string>& args) {
  std::vector<Setting> settings;
  for (size_t k = 0; k + 1 < args.size(); k += 2)
    settings.push_back({args[k].c_str(), args[k + 1].c_str()});
  return settings;
}

RunOutput RunImage(const qv_settings* settings, const RgbImage& image) {
  RunOutput run;
  qv_result* raw = nullptr;
  char* message = nullptr;
  run.status = qv_run(settings, image.pixels.data(), image.width, image.height, image.stride, &raw,
                      &message);
  // Owned before the early return below, which leaves the other fields at their defaults.
  ResultPtr result(raw);
  if (message) run.message = message;
  qv_message_free(message);
  if (!result) return run;
  run.index_bits = qv_result_index_bits(result.get());
  const int32_t colors = qv_result_palette_size(result.get());
  const uint8_t* palette = qv_result_palette(result.get());
  run.palette.assign(palette, palette + 3 * size_t(colors));
  const size_t n = size_t(qv_result_width(result.get())) * size_t(qv_result_height(result.get()));
  const uint8_t* i8 = qv_result_indices8(result.get());
  const uint16_t* i16 = qv_result_indices16(result.get());
  for (size_t i = 0; i < n; ++i) run.indices.push_back(i8 ? i8[i] : i16[i]);
  for (size_t k = 0; k < qv_result_line_count(result.get()); ++k) {
    qv_stream stream;
    const char* line = qv_result_line(result.get(), k, &stream);
    (stream == QV_STREAM_OUT ? run.out : run.err) += line;
  }
  for (int t = 0; t < 4; ++t) run.times[t] = qv_result_time_text(result.get(), qv_time(t));
  return run;
}

std::string BmpBytes(const RunOutput& run, int32_t width, int32_t height) {
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  const int32_t colors = int32_t(run.palette.size() / 3);
  std::vector<uint8_t> palR, palG, palB;
  for (int32_t k = 0; k < colors; ++k) {
    palR.push_back(run.palette[3 * k]);
    palG.push_back(run.palette[3 * k + 1]);
    palB.push_back(run.palette[3 * k + 2]);
  }
  if (colors <= 256)
    bmp_write8(f, width, height, palR.data(), palG.data(), palB.data(), colors, run.indices.data());
  else
    bmp_write24(f, width, height, palR.data(), palG.data(), palB.data(), run.indices.data());
  // Closing flushes the stream and settles data and size, so both are read only afterwards; the
  // buffer is then ours to free.
  std::fclose(f);
  std::string bytes(data, size);
  std::free(data);
  return bytes;
}
