// The principal-axis cut in four dimensions, for images with alpha. It works
// on the image's distinct colours, each with the number of its pixels that
// take part: boxes are lists of colours, a box's sums add count times the
// colour, colour by colour in the order of the list. Opaque and translucent
// colours never share a box while there are boxes enough for both, so that
// an opaque box's mean alpha is exactly opaque.
#pragma once

#include <cstdint>
#include <vector>

#include "common/context.h"
#include "cut/stats4.h"

struct Colours4 {
  int n = 0;
  const Quad* point = nullptr;        // premultiplied working values and the alpha axis
  const int64_t* count = nullptr;     // pixels of each colour that take part (0: none)
  const double* edgeWeight = nullptr; // with edge 4: the sum of their likeness weights
  const uint8_t* opaque = nullptr;    // 1 where the colour's alpha is 255
};

struct Cut4Settings {
  int omh = 4, bun = 1;
  double pw = 2.0;
};

enum class BoxKind : uint8_t { empty, opaque, translucent, mixed };

struct Cut4Result {
  std::vector<int32_t> boxOf; // per colour, its box; -1 for colours that take no part
  std::vector<int64_t> count; // per box, its pixels
  std::vector<Quad> mean;     // per box, the mean of its pixels (meaningless when empty)
  std::vector<BoxKind> kind;
  int64_t total = 0; // pixels that took part
};

// Cuts the colours into `boxes` (at least 1) boxes, the box of highest
// priority first, as the three-channel split loop does. Prints the
// threshold lines of the first cut as that loop does. Returns 1 when the
// eigen solver did not converge, else 0.
int SplitLoop4(const Colours4& colours, int boxes, const Cut4Settings& settings, Cut4Result* out,
               const RunContext& ctx);

// Threshold on the weighted projections x[k] (count[k] pixels each, d
// entries, any order) of a box whose centred colours are centred[k], by omh
// (0..4; any other gives 0). Exposed for tests.
int Threshold4(int d, const double* x, const Quad* centred, const int64_t* count, int omh,
               const RunContext& ctx);
