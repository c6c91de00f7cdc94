/*
 * Passes image files to the format readers and palette results to the format writers, translating
 * between their conventions and the caller's. Reading folds the reader's statuses into three kinds
 * of outcome and words the message for each failure. Encoding splits the interleaved palette into
 * planes, then picks a writer by format, alpha and palette size, and gathers the file in memory.
 */
#include "files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/quote.h"
#include "formats/bmp.h"
#include "formats/png_codec.h"
#include "formats/read.h"

ReadFailure ReadImageFile(const std::string& path, const uint8_t background[3], bool keep_alpha,
                          DecodedImage* image, std::string* message) {
  ReadOptions opts;
  std::memcpy(opts.background, background, 3);
  opts.keep_alpha = keep_alpha;
  const ReadResult res = image_read_path(path.c_str(), opts, image);
  const std::string name = QuotedName(path);
  switch (res.status) {
    case ReadStatus::ok: return ReadFailure::none;
    case ReadStatus::short_file: *message = "InputFileSizeError!!!"; return ReadFailure::invalid;
    case ReadStatus::cannot_open:
      *message = "quorvane: cannot read " + name + ": " + res.reason;
      return ReadFailure::cannot_open;
    case ReadStatus::invalid: *message = "quorvane: " + name + ": " + res.reason; break;
    case ReadStatus::rejected: *message = "quorvane: " + res.reason; break;
  }
  // Both invalid and rejected files end here, their messages already set.
  return ReadFailure::invalid;
}

bool EncodeImage(bool png, int32_t width, int32_t height, const uint8_t* palette,
                 const uint8_t* rgba, int32_t k, const int32_t* index, int threads,
                 std::string* bytes, std::string* error) {
  std::vector<uint8_t> planes(4 * size_t(k));
  // Four planes of k bytes share one buffer: with k = 3, G starts at byte 3, B at 6 and A at 9.
  uint8_t *R = planes.data(), *G = R + k, *B = G + k, *A = B + k;
  for (int32_t i = 0; i < k; ++i) {
    const uint8_t* entry = rgba ? rgba + 4 * i : palette + 3 * i;
    R[i] = entry[0];
    G[i] = entry[1];
    B[i] = entry[2];
    A[i] = rgba ? entry[3] : 255;
  }
  if (png) {
    PngSink sink;
    sink.user = bytes;
    // Each chunk is appended, so bytes must come in empty for a PNG; the BMP path replaces its
    // contents instead.
    sink.write = [](void* user, const uint8_t* data, size_t size) {
      static_cast<std::string*>(user)->append(reinterpret_cast<const char*>(data), size);
      return true;
    };
    if (rgba) return png_write_alpha(sink, width, height, R, G, B, A, k, index, error, threads);
    return k <= 256 ? png_write_palette(sink, width, height, R, G, B, k, index, error, threads)
                    : png_write_rgb(sink, width, height, R, G, B, index, error);
  }
  // The BMP writers take a FILE; one in memory gives the bytes.
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  if (!f) {
    *error = std::strerror(errno);
    return false;
  }
  const bool ok = k <= 256 ? bmp_write8(f, width, height, R, G, B, k, index)
                           : bmp_write24(f, width, height, R, G, B, index);
  // Closing flushes the stream and settles data and size, so it comes before they are read, and it
  // runs even after a failed write.
  const bool closed = std::fclose(f) == 0;
  if (ok && closed)
    bytes->assign(data, size);
  else
    *error = std::strerror(errno ? errno : EIO);
  // The stream's buffer belongs to the caller and outlives fclose.
  std::free(data);
  return ok && closed;
}
