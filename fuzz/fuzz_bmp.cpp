// Fuzz target: the BMP reader on arbitrary bytes held in memory.
#include <cstdint>
#include <cstdlib>

#include "bmp/bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BmpImage img;
  BmpResult res = bmp_parse(data, size, &img);
  if (res.status == BmpStatus::ok) {
    size_t n = size_t(img.hsize) * size_t(img.vsize);
    if (img.hsize <= 0 || img.vsize <= 0 || img.R.size() != n || img.G.size() != n ||
        img.B.size() != n)
      std::abort();
  } else if (!img.R.empty()) {
    std::abort(); // a refused file must not hand out planes
  }
  return 0;
}
