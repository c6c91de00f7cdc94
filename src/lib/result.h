// The result handle of the C library: what a run gives back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/time_text.h"
#include "quorvane/quorvane.h"

struct qv_result {
  int32_t width = 0, height = 0;
  int32_t palette_size = 0;
  std::vector<uint8_t> palette;    // R, G, B a colour
  std::vector<uint8_t> rgba;       // R, G, B, A a colour (alpha 255 for an opaque image)
  bool alpha = false;              // the image had a pixel below alpha 255
  std::vector<uint8_t> indices8;   // up to 256 colours
  std::vector<uint16_t> indices16; // above 256
  // The console lines, each followed by a NUL; line k starts at starts[k].
  std::string text;
  std::vector<size_t> starts;
  std::vector<uint8_t> streams;
  char times[4][kTimeTextSize] = {};
};
