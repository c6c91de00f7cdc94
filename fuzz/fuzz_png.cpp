// Fuzz target: the PNG reader on arbitrary bytes held in memory; an image it
// accepts must survive the PNG writer and a second reading unchanged.
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "decoded.h"
#include "entry.h"
#include "formats/png_codec.h"

namespace {

bool append(void* user, const uint8_t* data, size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(user);
  out->insert(out->end(), data, data + size);
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadOptions opts;
  opts.check_size = SmallOnly;
  InputStream in = stream_from_memory(data, size);
  DecodedImage img;
  ReadResult res = png_decode(in, opts, &img);
  if (!CheckDecoded(res, img, in, size)) return 0;
  const size_t n = size_t(img.hsize) * size_t(img.vsize);

  // Each pixel its own palette entry: the RGB file holds exactly the pixels.
  std::vector<int32_t> index(n);
  std::iota(index.begin(), index.end(), 0);
  std::vector<uint8_t> file;
  PngSink sink;
  sink.write = append;
  sink.user = &file;
  std::string error;
  if (!png_write_rgb(sink, img.hsize, img.vsize, img.R.data(), img.G.data(), img.B.data(),
                     index.data(), &error))
    std::abort();
  InputStream again = stream_from_memory(file.data(), file.size());
  DecodedImage back;
  if (png_decode(again, opts, &back).status != ReadStatus::ok || back.R != img.R ||
      back.G != img.G || back.B != img.B)
    std::abort();
  return 0;
}
