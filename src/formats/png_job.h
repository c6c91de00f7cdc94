// What the two PNG writers share with libpng: the part of a writer's job its
// callbacks reach, and the callbacks themselves (png_write.cpp).
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>

#include "formats/png_codec.h"

// A writer's job derives from this, and libpng is handed a pointer to it.
struct PngJobState {
  const PngSink* sink = nullptr;
  char message[256] = ""; // libpng's reason, when it fails
};

// Writes size bytes to out; false when they could not all be written.
bool png_sink_emit(const PngSink& out, const uint8_t* data, size_t size);

// libpng's callbacks for a PngJobState: an error keeps its text and jumps
// back, warnings are ignored, bytes go to the sink, flushing is left to the
// caller once the file is complete.
void png_job_error(png_structp png, png_const_charp message);
void png_job_warning(png_structp png, png_const_charp message);
void png_job_write(png_structp png, png_bytep data, size_t n);
void png_job_flush(png_structp png);
