// BMP files: the 24-bit reader and the 8-bit palettized and 24-bit writers.
//
// File layout (all fields little-endian):
//   offset  size  field
//        0     2  "BM"
//        2     4  file size in bytes
//        6     4  reserved (two 16-bit fields)
//       10     4  offset of the pixel data
//       14     4  info header size (40 or more; larger headers are skipped)
//       18     4  width             22  4  height (negative: rows stored top-down)
//       26     2  colour planes (1) 28  2  bits per pixel
//       30     4  compression       34  4  image data size
//       38     4  horizontal px/m   42  4  vertical px/m
//       46     4  colours used      50  4  important colours
// Rows are padded to a multiple of 4 bytes; pixels are stored blue, green, red.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Byte planes of an image, row 0 at the top, pixel (x, y) at y*hsize + x.
struct BmpImage {
  int32_t hsize = 0;
  int32_t vsize = 0;
  std::vector<uint8_t> R, G, B;
};

enum class BmpStatus {
  ok,
  cannot_open, // the file could not be opened or read
  invalid,     // not a BMP, or a kind of BMP this program does not read
  short_file,  // fewer bytes than the header promises
};

struct BmpResult {
  BmpStatus status = BmpStatus::ok;
  std::string reason; // why the file was refused (empty for ok and short_file)
};

// Decodes a whole file held in memory; never reads beyond data[size).
BmpResult bmp_parse(const uint8_t* data, size_t size, BmpImage* out);

// Reads and decodes the file at path; reads only the header and the rows.
BmpResult bmp_read(const char* path, BmpImage* out);

// Write a complete file to out; false when a write failed. The palette holds
// ncolors (<= 256) entries; colour-table entries ncolors..255 are zeros.
bool bmp_write8(FILE* out, int32_t hsize, int32_t vsize, const uint8_t* palR,
                const uint8_t* palG, const uint8_t* palB, int32_t ncolors,
                const int32_t* index);
// Every index entry must lie within the palette.
bool bmp_write24(FILE* out, int32_t hsize, int32_t vsize, const uint8_t* palR,
                 const uint8_t* palG, const uint8_t* palB, const int32_t* index);

// Size in bytes of the file each writer produces.
uint64_t bmp_size8(int32_t hsize, int32_t vsize);
uint64_t bmp_size24(int32_t hsize, int32_t vsize);
