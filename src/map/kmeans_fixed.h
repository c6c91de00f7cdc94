// K-means refinement of a palette whose first entries are fixed.
#pragma once

#include <cstdint>

#include "common/colour_key.h"
#include "common/context.h"

// Lloyd iterations over the pixels whose label is not kLabelEdge (pixel i's
// working values colours[id[i]], ncolours entries), starting from
// W1pal/W2pal/W3pal (K entries, refined in place). Entries 0..fixed-1 never
// move; an entry that loses all its pixels stays where it was. A centre is
// the mean of its colours weighted by their pixel counts, added in colour
// order, so nothing depends on the thread count. Stops when no centre
// changes its integer parts, or after kKMeansMaxIterations; writes the time
// texts and the "%d iter\n" lines as KMeans does. The pixels' entries are
// not written: the mapping that follows assigns them.
void KMeansFixed(int n, const ColourW* colours, int ncolours, const uint32_t* id,
                 const int16_t* labels, int K, int fixed, double* W1pal, double* W2pal,
                 double* W3pal, char* startText, char* endText, const RunContext& ctx);
