// GIF files through giflib: the first frame of a GIF as byte planes, a GIF's
// colour table, and still or animated GIFs of palette images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/image.h"
#include "formats/stream.h"

// Decodes the first frame of the GIF at in's position onto its logical
// screen: pixels outside the frame and of the transparent index are
// transparent (recorded in the result) and take opts.background, or, with
// opts.keep_alpha, have alpha 0 in out->A (the transparent index's pixels
// keep its table colour, the screen around the frame the background).
ReadResult gif_decode(InputStream& in, const ReadOptions& opts, DecodedImage* out);

// The GIF's global colour table, else its first frame's own, as R, G, B
// triples in order, and the first frame's transparent index (-1 for none).
// False with *error set for a damaged file, one with no frame or no table.
bool gif_palette(const uint8_t* data, size_t size, std::vector<uint8_t>* rgb, int* transparent,
                 std::string* error);

// What a GIF of one or more frames holds besides their pixels.
struct GifLayout {
  int32_t hsize = 0, vsize = 0;
  const uint8_t* palR = nullptr; // K entries each, K 1..256
  const uint8_t* palG = nullptr;
  const uint8_t* palB = nullptr;
  int K = 0;
  int transparent = -1;  // the index of transparent pixels, -1 for none
  bool animated = false; // loop and delay written even for a single frame
  int delay = 10;        // hundredths of a second a frame
  int loop = 0;          // times the animation repeats; 0 forever
};

// The colour-table bits a palette of K entries needs (1..8): the smallest
// code size.
int GifTableBits(int K);

// Writes frames (hsize*vsize indices each, 0..K-1) as one GIF with the
// palette as its global table. The bytes depend on nothing but the
// arguments. False with *error set when the file cannot be written.
bool gif_write(FILE* f, const GifLayout& layout, const std::vector<const int32_t*>& frames,
               std::string* error);
