// K-means, nearest mapping and error diffusion in four dimensions, for images
// with alpha: every point is a colour's premultiplied values with its alpha
// on an axis of its own. Which entries a pixel may take follows its alpha:
// a fully transparent pixel takes the transparent entry and passes no error
// on, an opaque one only entries of alpha 255 (its alpha error is none), a
// translucent one any entry.
#pragma once

#include <cstdint>
#include <vector>

#include "common/context.h"
#include "common/quad.h"

// What a pixel's alpha allows it.
enum class AlphaClass : uint8_t { transparent, translucent, opaque };

inline AlphaClass ClassOf(uint8_t a) {
  return a == 0 ? AlphaClass::transparent : a == 255 ? AlphaClass::opaque : AlphaClass::translucent;
}

// A palette as the mapping sees it: each entry's point and its alpha byte,
// and the entry every fully transparent pixel takes (-1: none).
struct Palette4 {
  std::vector<Quad> point;
  std::vector<uint8_t> alpha;
  int transparent = -1;
};

// Lloyd iterations over the colours (points[c], count[c] pixels taking
// part), from the entries `point[j]` (K entries, refined in place). An
// opaque colour joins only entries whose group[j] is 1 or 3, a translucent
// one only entries whose group is 2 or 3 (0: the entry takes no colour).
// Writes the time texts, "%d iter\n" lines as the three-channel k-means
// does, and stops after kKMeansMaxIterations iterations at most. An entry
// that no colour joins keeps its place.
void KMeans4(int ncolours, const Quad* points, const int64_t* count, const uint8_t* opaque, int K,
             const uint8_t* group, Quad* point, char* startText, char* endText,
             const RunContext& ctx);

// The nearest entry to each colour of class cls[c] (ties to the lowest
// index); opaque colours compare the first three coordinates alone.
void Nearest4(int ncolours, const Quad* points, const AlphaClass* cls, const Palette4& pal,
              int32_t* entryOf);

// Error diffusion in raster order with the kernel `dither` at strength per,
// as the three-channel diffusion spreads it, over the points of pixel i:
// points[id[i]] (cls[id[i]] its class). index receives every pixel's entry.
// Runs on one thread.
void Diffusion4(int hsize, int vsize, int dither, double per, const Quad* points,
                const AlphaClass* cls, const uint32_t* id, const Palette4& pal, int32_t* index,
                const RunContext& ctx);
