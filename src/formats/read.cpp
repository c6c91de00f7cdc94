// Format recognition and the dispatch to the decoders.
#include "formats/read.h"

#include <cerrno>
#include <cstring>

#include "formats/bmp.h"
#include "formats/gif_codec.h"
#include "formats/jpeg_codec.h"
#include "formats/png_codec.h"

// Each test checks size before it looks at the bytes, so a short or empty head falls through to
// unknown. Eight bytes are enough for the longest signature, PNG's.
ImageFormat image_format(const uint8_t* head, size_t size) {
  static const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size >= 2 && head[0] == 'B' && head[1] == 'M') return ImageFormat::bmp;
  if (size >= 8 && std::memcmp(head, png, 8) == 0) return ImageFormat::png;
  if (size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return ImageFormat::jpeg;
  if (size >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0))
    return ImageFormat::gif;
  return ImageFormat::unknown;
}

ReadResult image_decode(InputStream& in, const ReadOptions& opts, DecodedImage* out,
                        ImageFormat* format) {
  *out = DecodedImage{};
  uint8_t head[8];
  // The signature has to stay in the stream: png_decode has libpng read the file from its first
  // byte.
  const size_t got = stream_peek(in, head, sizeof head);
  const ImageFormat f = image_format(head, got);
  // Set before the decoding, so the caller learns the format even when the decoder then fails.
  if (format) *format = f;
  switch (f) {
    case ImageFormat::bmp: return bmp_decode(in, opts, out);
    case ImageFormat::png: return png_decode(in, opts, out);
    case ImageFormat::jpeg: return jpeg_decode(in, opts, out);
    case ImageFormat::gif: return gif_decode(in, opts, out);
    case ImageFormat::unknown: break;
  }
  // The read error comes first, since a failed read can also leave got at 0 and would pass for an
  // empty file.
  if (in.error) return {ReadStatus::cannot_open, std::strerror(in.error)};
  if (got == 0) return {ReadStatus::invalid, "an empty file, not an image"};
  return {ReadStatus::invalid, "not a BMP, PNG, JPEG or GIF file"};
}

ReadResult image_read_file(FILE* file, const ReadOptions& opts, DecodedImage* out,
                           ImageFormat* format) {
  InputStream in = stream_from_file(file);
  return image_decode(in, opts, out, format);
}

ReadResult image_read_path(const char* path, const ReadOptions& opts, DecodedImage* out,
                           ImageFormat* format) {
  *out = DecodedImage{};
  // Set before the file is opened, so a failed open leaves an empty image and an unknown format,
  // not the values of an earlier call.
  if (format) *format = ImageFormat::unknown;
  FilePtr f = open_input_file(path);
  if (!f) return {ReadStatus::cannot_open, std::strerror(errno)};
  // f stays in scope until the decoding has returned, so the file remains open while the stream
  // reads it.
  return image_read_file(f.get(), opts, out, format);
}
