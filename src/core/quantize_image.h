// One run of the quantizer as the command line makes it, from byte planes to
// the palette and the index map, with the console lines it prints around the
// quantizer (the image size and the time log). The command line and the C
// library both run images through here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/context.h"
#include "common/time_text.h"
#include "core/control_data.h"
#include "core/quantize.h"

struct QuantizedImage {
  std::vector<uint8_t> palR, palG, palB; // cd.irosuu entries each
  std::vector<uint8_t> palA;             // the same, for an image with alpha; else empty
  // For an image with alpha whose palette the four-channel frame found: the
  // entries' straight working values, three an entry; else empty.
  std::vector<double> palW;
  std::unique_ptr<int32_t[]> index; // hsize*vsize palette indices
  char startText[kTimeTextSize] = "";
  char endText[kTimeTextSize] = "";
  char kmStart[kTimeTextSize] = ""; // empty unless k-means ran
  char kmEnd[kTimeTextSize] = "";
};

// Empty when a run of an hsize x vsize image with these settings fits in the
// memory the process may take (SmallestMemoryLimit); else why not, naming
// the limit ("out of memory (the image needs about N MiB, the machine has M
// MiB)"). A run that cannot fit would be killed part way, or fail an
// allocation after seconds of work, so it is refused before any pixel is read.
// planesKept: whether the caller keeps the image's planes through the run
// (false: it gives them back through ImagePlanes::release). `extra` bytes
// are needed beside the run (a caller's copy of the image).
std::string MemoryRefusal(int32_t hsize, int32_t vsize, const control_data& cd,
                          bool planesKept = true, uint64_t extra = 0);

// Prints "hsize=..." and the start time, runs the quantizer on the planes
// (changed in place by the low-pass filter and the dark clamp) with the
// settings of cd (which have passed the checks), then prints the time lines.
// Ends the run as the quantizer does (RunEnd, RunCancelled, bad_alloc).
void QuantizeImage(const control_data& cd, const ImagePlanes& image, QuantizedImage* out,
                   const RunContext& ctx);
