// Fuzz target: the GIF reader and the palette-file reader on arbitrary bytes
// held in memory. A palette the reader accepts must come back unchanged
// from the text it is saved as, in both formats.
#include <cstdint>
#include <cstdlib>

#include "decoded.h"
#include "entry.h"
#include "formats/gif_codec.h"
#include "formats/palette_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadOptions opts;
  opts.check_size = SmallOnly;
  InputStream in = stream_from_memory(data, size);
  DecodedImage img;
  CheckDecoded(gif_decode(in, opts, &img), img, in, size);

  // Palettes of images are read with the default options: keep those small too.
  if (size > (1 << 16)) return 0;
  PaletteEntries palette;
  std::string error;
  if (!ParsePalette(data, size, &palette, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (palette.R.empty() || palette.R.size() > kMaxPaletteEntries) std::abort();
  for (bool gpl : {true, false}) {
    const std::string text = PaletteText(palette, gpl);
    PaletteEntries back;
    if (!ParsePalette(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &back, &error) ||
        back.R != palette.R || back.G != palette.G || back.B != palette.B || back.A != palette.A ||
        back.settings != palette.settings || back.W1 != palette.W1)
      std::abort();
  }
  return 0;
}
