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

// The fewest colours, 2..cd.irosuu, whose whole-image run reaches
// cd.max_error, taking the error to fall as the count grows: a sample of the
// image (32x32 blocks of every s-th block row and column, about a sixteenth
// of a large image) suggests the counts, with k-means the whole image
// without it places the first whole run, and whole runs narrow a count that
// misses and one that reaches the figure until they are neighbours. Where
// the error does not fall evenly, what is guaranteed is that the count
// chosen reaches the figure and one fewer misses it. The planes are left as
// they are; every run works on its own copy, and the search holds one run's
// result beside the one running (ColourSearchBytes). Runs print nothing; the
// chosen one's lines are kept.
ColourChoice ChooseColours(const control_data& cd, const ImagePlanes& image, const RunContext& ctx);

// The bytes the search needs beside one run of a w x h image: its copy of
// the four planes and the index map of the best run so far.
uint64_t ColourSearchBytes(int32_t w, int32_t h);
