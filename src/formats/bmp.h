// BMP files: the reader and the 8-bit palettized and 24-bit writers.
//
// File layout (all fields little-endian):
//   offset  size  field
//        0     2  "BM"
//        2     4  file size in bytes
//        6     4  reserved (two 16-bit fields)
//       10     4  offset of the pixel data
//       14     4  info header size: 12 (OS/2 core), 16 or 64 (OS/2 2.x),
//                 40, 52, 56, 108, 124 (larger headers are skipped)
//       18     4  width             22  4  height (negative: rows stored top-down)
//       26     2  colour planes (1) 28  2  bits per pixel: 1, 2, 4, 8, 16, 24, 32
//       30     4  compression: 0 none, 1 RLE8, 2 RLE4, 3 bit fields, 6 bit fields with alpha
//       34     4  image data size
//       38     4  horizontal px/m   42  4  vertical px/m
//       46     4  colours used      50  4  important colours
//       54    16  red, green, blue, alpha masks (in headers of 52 and 56 bytes
//                 and more; after a 40-byte header with compression 3 or 6)
// The OS/2 core header holds 16-bit width and height, planes and bits at
// 18..25, and 3-byte colour-table entries; every other has 4-byte entries
// (blue, green, red, unused). Rows are padded to a multiple of 4 bytes;
// 24-bit pixels are stored blue, green, red.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "formats/image.h"
#include "formats/stream.h"

using BmpImage = DecodedImage;
using BmpStatus = ReadStatus;
using BmpResult = ReadResult;

// Decodes a BMP from in, which stands at the start of the file (its first
// bytes may have been peeked). Reads the headers, asks opts.check_size, then
// decodes row by row into out; never reads beyond the pixel data the header
// describes. On any failure out is left empty.
BmpResult bmp_decode(InputStream& in, const ReadOptions& opts, BmpImage* out);

// Decodes a whole file held in memory; never reads beyond data[size).
BmpResult bmp_parse(const uint8_t* data, size_t size, BmpImage* out);

// Reads and decodes the file at path.
BmpResult bmp_read(const char* path, BmpImage* out);

// Write a complete file to out; false when a write failed. The palette holds
// palette_size (<= 256) entries; colour-table entries palette_size..255 are zeros.
// share, when given, runs body(from, to) for ranges covering [0, count),
// possibly at once on other threads (as ReadOptions::share): the rows are
// then laid out on them and written at once.
bool bmp_write8(FILE* out, int32_t hsize, int32_t vsize, const uint8_t* palR, const uint8_t* palG,
                const uint8_t* palB, int32_t palette_size, const int32_t* index,
                const RowSharing& share = {});
// Every index entry must lie within the palette.
bool bmp_write24(FILE* out, int32_t hsize, int32_t vsize, const uint8_t* palR, const uint8_t* palG,
                 const uint8_t* palB, const int32_t* index);

// Size in bytes of the file each writer produces.
uint64_t bmp_size8(int32_t hsize, int32_t vsize);
uint64_t bmp_size24(int32_t hsize, int32_t vsize);
