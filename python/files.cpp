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

ReadFailure ReadImageFile(const std::string& path, const uint8_t background[3], DecodedImage* image,
                          std::string* message) {
  ReadOptions opts;
  std::memcpy(opts.background, background, 3);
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
  return ReadFailure::invalid;
}

bool EncodeImage(bool png, int32_t width, int32_t height, const uint8_t* palette, int32_t k,
                 const int32_t* index, int threads, std::string* bytes, std::string* error) {
  std::vector<uint8_t> planes(3 * size_t(k));
  uint8_t *R = planes.data(), *G = R + k, *B = G + k;
  for (int32_t i = 0; i < k; ++i) {
    R[i] = palette[3 * i];
    G[i] = palette[3 * i + 1];
    B[i] = palette[3 * i + 2];
  }
  if (png) {
    PngSink sink;
    sink.user = bytes;
    sink.write = [](void* user, const uint8_t* data, size_t size) {
      static_cast<std::string*>(user)->append(reinterpret_cast<const char*>(data), size);
      return true;
    };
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
  const bool closed = std::fclose(f) == 0;
  if (ok && closed)
    bytes->assign(data, size);
  else
    *error = std::strerror(errno ? errno : EIO);
  std::free(data);
  return ok && closed;
}
