// --max-error: the fewest colours, up to the number asked for, whose image
// has a mean CIEDE2000 against the input of at most the given figure.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/context.h"
#include "core/control_data.h"
#include "core/quantize_image.h"

struct ColourChoice {
  bool reached = false;
  int32_t colours = 0; // the count chosen, or cd.irosuu when even that fails
  double mean_de2000 = 0;
  QuantizedImage image; // the run at that count
  // What that run printed, to be printed as if it had run alone.
  std::vector<std::pair<Channel, std::string>> lines;
};

// Searches the colour counts 2..cd.irosuu on a sample of the image (32x32
// blocks of every s-th block row and column, about a sixteenth of a large
// image), interpolating on the error's log-log line, then runs the whole
// image at the count found, and at the larger counts the line predicts while
// it misses cd.max_error. The planes are left as they are; every run works on
// its own copy. Runs print nothing; the chosen one's lines are kept.
ColourChoice ChooseColours(const control_data& cd, const ImagePlanes& image, const RunContext& ctx);
