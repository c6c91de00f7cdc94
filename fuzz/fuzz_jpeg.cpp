// Fuzz target: the JPEG reader on arbitrary bytes held in memory.
#include <cstdint>
#include <cstdlib>

#include "decoded.h"
#include "entry.h"
#include "formats/jpeg_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadOptions opts;
  opts.check_size = SmallOnly;
  InputStream in = stream_from_memory(data, size);
  DecodedImage img;
  ReadResult res = jpeg_decode(in, opts, &img);
  // A JPEG has no transparency to report.
  if (CheckDecoded(res, img, in, size) && (res.transparent || res.translucent)) std::abort();
  return 0;
}
