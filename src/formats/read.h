// Reading an image of any supported format: BMP, PNG or JPEG, recognised by
// its first bytes (never by the file's name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "formats/image.h"
#include "formats/stream.h"

enum class ImageFormat { unknown, bmp, png, jpeg, gif };

// The format whose signature starts head[0..size): "BM", the eight PNG
// signature bytes, a JPEG start-of-image marker followed by a marker, or
// "GIF87a" / "GIF89a".
ImageFormat image_format(const uint8_t* head, size_t size);

// Decodes the image that starts at in's position. A stream of any other
// kind is refused after its first bytes. format, when given, receives the
// format recognised.
ReadResult image_decode(InputStream& in, const ReadOptions& opts, DecodedImage* out,
                        ImageFormat* format = nullptr);

// The same on an open file (a pipe, standard input, a regular file); the
// file stays the caller's.
ReadResult image_read_file(FILE* file, const ReadOptions& opts, DecodedImage* out,
                           ImageFormat* format = nullptr);

// Opens and decodes the file at path (a directory is refused as unreadable).
ReadResult image_read_path(const char* path, const ReadOptions& opts, DecodedImage* out,
                           ImageFormat* format = nullptr);
