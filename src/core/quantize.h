// The quantizer called with a settings record: one place spells out
// MedianCut's long argument list, so no caller can swap two of its settings.
#pragma once

#include <cstdint>
#include <functional>

#include "common/context.h"
#include "core/control_data.h"

// The image the quantizer reads and changes in place (low-pass filter and
// dark clamp): hsize*vsize samples a plane, row 0 at the top.
struct ImagePlanes {
  int32_t hsize = 0, vsize = 0;
  uint8_t* R = nullptr;
  uint8_t* G = nullptr;
  uint8_t* B = nullptr;
  // Alpha, or null for an opaque image; when given the four-channel frame
  // runs and the palette has alpha.
  const uint8_t* A = nullptr;
  // Where the planes' owner lets them go: when set, the quantizer calls it
  // (once, on the calling thread) as soon as no later stage reads R, G and B,
  // and the caller reads them no more. Null: the planes stay the caller's.
  std::function<void()> release = nullptr;
};

// What the quantizer fills: the index map (hsize*vsize entries), the palette
// (cd.irosuu entries a channel) and the k-means time texts (kTimeTextSize
// bytes each, written only when k-means runs).
struct QuantizerOutputs {
  int32_t* index = nullptr;
  uint8_t* palR = nullptr;
  uint8_t* palG = nullptr;
  uint8_t* palB = nullptr;
  char* kmStart = nullptr;
  char* kmEnd = nullptr;
  uint8_t* palA = nullptr; // the palette's alpha, written only for an image with alpha
  // Null, or 3 x cd.irosuu: the entries' straight working values, written
  // by the four-channel frame.
  double* palW = nullptr;
};

// The div the quantizer always runs with, whatever -div said (the settings
// the library reports show it too).
constexpr int32_t kQuantizerDiv = 1;

// Runs MedianCut on the image with every setting taken from cd (which is
// expected to have passed check_values), and div kQuantizerDiv whatever the
// record holds. timeValue is handed on unread.
void RunMedianCut(const control_data& cd, const ImagePlanes& image, const QuantizerOutputs& out,
                  int64_t timeValue, const RunContext& ctx);
