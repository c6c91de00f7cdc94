// Test images in any PNG colour type and bit depth, and JPEGs of any colour
// model, made in memory with libpng and libjpeg (errors fail the test).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct PngPicture {
  int width = 1, height = 1;
  int color_type = 2; // PNG_COLOR_TYPE_*
  int bit_depth = 8;
  bool interlace = false;
  // Samples in row order, one value per channel (16-bit values for depth 16,
  // palette indices for palette images), channels as the colour type has.
  std::vector<uint16_t> samples = {};
  std::vector<uint8_t> palette = {}; // R G B triples for palette images
  std::vector<uint8_t> trns = {};    // palette alphas, or one grey/RGB key (big-endian pairs)
};

Bytes png_encode(const PngPicture& picture);

// One scan of a scan script: the components it holds, the coefficients
// Ss..Se and the successive-approximation bits Ah, Al.
struct JpegScan {
  std::vector<int> components;
  int Ss = 0, Se = 63, Ah = 0, Al = 0;
};

struct JpegPicture {
  int width = 1, height = 1;
  int components = 3; // 1 grey, 3 RGB (stored YCbCr), 4 CMYK
  int quality = 90;
  bool progressive = false;
  std::vector<uint8_t> samples = {}; // interleaved, components per pixel
  bool ycck = false;                 // with 4 components: stored as YCCK (Adobe's transform)
  bool arithmetic = false;           // arithmetic coding instead of Huffman
  std::vector<JpegScan> scans = {};  // a scan script of its own (progressive or not)
};

Bytes jpeg_encode(const JpegPicture& picture);

// Offsets of each PNG chunk's length field, in file order, with its type.
std::vector<std::pair<size_t, std::string>> png_chunks(const Bytes& png);
// A complete chunk: length, type, data and CRC.
Bytes png_chunk(const std::string& type, const Bytes& data);
