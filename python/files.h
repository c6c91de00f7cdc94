// Image files for the Python module, through the command line's own readers
// and writers, so that a file the module writes is byte for byte the file
// `quorvane -o NAME` writes for the same result.
#pragma once

#include <cstdint>
#include <string>

#include "formats/image.h"

// Why a read failed, as the command line tells the cases apart.
enum class ReadFailure { none, cannot_open, invalid };

// Decodes the BMP, PNG or JPEG file at path into image, keeping alpha in
// image->A (when some pixel is below 255) or compositing transparent pixels
// over background (R, G, B). On failure returns the kind and sets *message to
// the command line's message for it.
ReadFailure ReadImageFile(const std::string& path, const uint8_t background[3], bool keep_alpha,
                          DecodedImage* image, std::string* message);

// The file for a palette of k entries (R, G, B each; with alpha, rgba gives
// R, G, B, A each) and an index a pixel: an 8-bit BMP (24-bit above 256
// colours) or a palette PNG (RGB above 256; with alpha, the program's PNG of
// the entries used, translucent ones first). False with *error set when
// encoding fails.
bool EncodeImage(bool png, int32_t width, int32_t height, const uint8_t* palette,
                 const uint8_t* rgba, int32_t k, const int32_t* index, int threads,
                 std::string* bytes, std::string* error);
