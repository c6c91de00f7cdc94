// PNG through libpng: the reader (every colour type and bit depth, interlaced
// or not) and the writer of the quantized image.
//
// Reading: palette and grey images are expanded to RGB, samples of fewer than
// 8 bits scaled exactly, 16-bit samples reduced by (v*255 + 32767) / 65535;
// tRNS and alpha channels are composited over opts.background. Gamma, colour
// profiles, text and every other ancillary chunk are ignored, not even
// decompressed. No library error ends the process or leaves this code: each
// becomes the one-line reason of an invalid result.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/image.h"
#include "formats/png_deflate.h"
#include "formats/stream.h"

// Decodes a PNG from in, which stands at its signature. Asks opts.check_size
// before allocating anything for the pixels; reads no more than an image of
// the stated size can need. On failure out is left empty.
ReadResult png_decode(InputStream& in, const ReadOptions& opts, DecodedImage* out);

// Where the writer's bytes go: a FILE*, or a callback (which returns false
// when it could not take them).
struct PngSink {
  FILE* file = nullptr;
  bool (*write)(void* user, const uint8_t* data, size_t size) = nullptr;
  void* user = nullptr;
};

// A palette PNG of palette_size (<= 256) entries in palette order, at the
// smallest bit depth (1, 2, 4 or 8) that holds them, each pixel its index,
// compressed by deflate_optimal on up to threads threads.
// Fixed settings, no time chunk: the same image gives the same bytes, for
// every thread count. Returns false and sets *error to a one-line reason
// when anything fails.
bool png_write_palette(const PngSink& out, int32_t hsize, int32_t vsize, const uint8_t* palR,
                       const uint8_t* palG, const uint8_t* palB, int32_t palette_size,
                       const int32_t* index, std::string* error, int threads = 1,
                       PngCompression compression = PngCompression::normal);
// An 8-bit RGB PNG whose pixels are the palette colours the index names,
// compressed by zlib with the better of two filter settings: at level 6 and
// chosen on a sample of the rows, then filtered and compressed on up to
// threads threads (normal), or at level 9 and chosen on the whole image
// (best, and normal for images of up to 512 rows).
bool png_write_rgb(const PngSink& out, int32_t hsize, int32_t vsize, const uint8_t* palR,
                   const uint8_t* palG, const uint8_t* palB, const int32_t* index,
                   std::string* error, PngCompression compression = PngCompression::normal,
                   int threads = 1);

// Images with alpha. A palette PNG whose tRNS chunk gives the entries' alpha
// (palA): it lists the entries up to the last one below 255, so a palette
// with its translucent entries first keeps it short.
bool png_write_palette_alpha(const PngSink& out, int32_t hsize, int32_t vsize, const uint8_t* palR,
                             const uint8_t* palG, const uint8_t* palB, const uint8_t* palA,
                             int32_t ncolors, const int32_t* index, std::string* error,
                             int threads = 1, PngCompression compression = PngCompression::normal);
// An 8-bit RGBA PNG whose pixels are the palette colours the index names.
bool png_write_rgba(const PngSink& out, int32_t hsize, int32_t vsize, const uint8_t* palR,
                    const uint8_t* palG, const uint8_t* palB, const uint8_t* palA,
                    const int32_t* index, std::string* error);
// The image with alpha as the program writes it: only the entries the
// pixels use, fully transparent ones first, then translucent, then opaque
// (each group in palette order); a palette PNG with tRNS for up to 256 of
// them, an RGBA PNG above.
// The entries png_write_alpha writes, in its order: those of the n pixels'
// index, fully transparent ones first, then translucent, then opaque.
std::vector<int32_t> png_alpha_order(const uint8_t* palA, int32_t ncolors, const int32_t* index,
                                     size_t n);
bool png_write_alpha(const PngSink& out, int32_t hsize, int32_t vsize, const uint8_t* palR,
                     const uint8_t* palG, const uint8_t* palB, const uint8_t* palA, int32_t ncolors,
                     const int32_t* index, std::string* error, int threads = 1,
                     PngCompression compression = PngCompression::normal);
