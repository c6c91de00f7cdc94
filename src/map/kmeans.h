// K-means refinement of the working palette.
#pragma once

#include <cstdint>

#include "common/colour_key.h"
#include "common/context.h"

// Lloyd iterations over the pixels whose label is not kLabelEdge, pixel i's
// working values being colours[id[i]] (ncolours entries), starting from
// W1pal/W2pal/W3pal (K entries, refined in place). Writes index[] of
// those pixels, the time texts of its start and end into startText and
// endText (kTimeTextSize bytes each), "%d iter\n" lines on the error channel
// and one "RAND de dasita palette = %f %f %f\n" line per reseeded entry on
// the output channel. Stops after kKMeansMaxIterations iterations at most;
// reports each iteration as progress. Runs on ctx.threads threads; nothing
// it writes depends on it.
void KMeans(int n, const ColourW* colours, int ncolours, const uint32_t* id, const int16_t* labels,
            int K, double* W1pal, double* W2pal, double* W3pal, int32_t* index, double r, double g,
            double b, char* startText, char* endText, const RunContext& ctx);

inline constexpr int kKMeansMaxIterations = 1000;
