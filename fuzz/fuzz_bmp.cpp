// Fuzz target: the BMP reader on arbitrary bytes held in memory.
#include <cstdint>

#include "decoded.h"
#include "entry.h"
#include "formats/bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadOptions opts;
  // A few bytes of run-length codes can claim a huge image; the size check
  // stands where the program's memory check does.
  opts.check_size = SmallOnly;
  InputStream in = stream_from_memory(data, size);
  BmpImage img;
  CheckDecoded(bmp_decode(in, opts, &img), img, in, size);
  return 0;
}
