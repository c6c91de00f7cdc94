// Large areas of one exact colour keep that colour: the flat background,
// the fill of a chart's bar, a logo's ink.
#pragma once

#include <cstdint>
#include <functional>

#include "common/colour_key.h"

// Enough for the free entries to settle on graphics; photographs rarely
// have a colour large enough to be kept.
constexpr int kKeepIterations = 20;

// How much more the error of a large flat colour's pixels counts than that of
// the pixels it takes an entry from: a tint over a flat area shows more than
// the same error spread over a gradient.
constexpr double kFlatWeight = 10;

// Whether a palette colour at the working point `entry` shows as `colour`
// (for the program: within CIEDE2000 1.0 of it).
using ShowsAs = std::function<bool(const ColourW& colour, const ColourW& entry)>;

// For every colour (of the ncolours, pixel i of the hsize x vsize image
// being colours[id[i]]) that covers at least `percent`% of the pixels, most
// pixels first (the lower colour number on equal counts), moves onto that
// colour the palette entry not yet taken (of K in W1pal/W2pal/W3pal) whose
// move raises the squared working error of the image least (the lower index
// on ties), unless that rise is more than 10 times the error it removes from
// the colour's own pixels. With `showsAs` given, a large colour that no entry
// shows and that lies in areas (at least half its pixels have its colour on
// their right) takes the cheapest entry not yet taken whose move leaves every
// other large colour shown, whatever the rise. Then moves the other entries
// to the means of the colours nearest them, a few times over. Returns the
// number of entries kept on a colour.
int KeepLargeColours(int hsize, int vsize, const ColourW* colours, int ncolours, const uint32_t* id,
                     int K, double* W1pal, double* W2pal, double* W3pal, double percent,
                     const ShowsAs& showsAs = {});
