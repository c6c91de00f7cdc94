// Writes the PNG and JPEG fuzz seeds: small images of every PNG colour type
// (interlaced and not, with tRNS) and of the JPEG colour models.
// Usage: make_fuzz_seeds <repository root>
#include <cstdio>
#include <string>

#include "formats/encode.h"

namespace {

// The file is closed even after a short write, and the result of fclose counts too, because
// buffered bytes may fail to reach the disk only then.
bool save(const std::string& path, const Bytes& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

// Gives count repeatable values in 0..limit-1; i / 5 shifts the pattern every five samples. With
// limit 16, sample 5 is (185 + 1) % 16 = 10. The limit must be 1..65536 so that every value fits
// 16 bits.
std::vector<uint16_t> ramp(size_t count, unsigned limit) {
  std::vector<uint16_t> v(count);
  for (size_t i = 0; i < count; ++i) v[i] = uint16_t((i * 37 + i / 5) % limit);
  return v;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds <repository root>\n");
    return 2;
  }
  // Both directories must already exist, since fopen creates files but no directories.
  const std::string png_dir = std::string(argv[1]) + "/fuzz/seeds/png/";
  const std::string jpeg_dir = std::string(argv[1]) + "/fuzz/seeds/jpeg/";
  struct PngSeed {
    const char* name;
    int type, depth, channels;
    bool interlace;
  } pngs[] = {{"grey1", 0, 1, 1, false},      {"grey16i", 0, 16, 1, true},
              {"rgb8", 2, 8, 3, false},       {"rgb16i", 2, 16, 3, true},
              {"pal2trns", 3, 2, 1, false},   {"pal8i", 3, 8, 1, true},
              {"greyalpha8", 4, 8, 2, false}, {"rgba16i", 6, 16, 4, true}};
  bool ok = true;
  for (const PngSeed& s : pngs) {
    PngPicture image{7, 5, s.type, s.depth, s.interlace};
    // For palette images the limit is also the number of entries, so no sample can point past the
    // palette: depth 2 gives 4 entries, depth 8 is held to 16. Other types use the full range of
    // their depth.
    const unsigned limit = s.type == 3 ? 1u << (s.depth < 4 ? s.depth : 4) : 1u << s.depth;
    image.samples = ramp(size_t(7) * 5 * s.channels, limit);
    if (s.type == 3) {
      for (unsigned i = 0; i < limit; ++i)
        image.palette.insert(image.palette.end(), {uint8_t(i * 50), uint8_t(i), 9});
      // Shorter than the palette on purpose: entry 0 is transparent, entry 1 has alpha 128, and
      // PNG takes the entries beyond the list as opaque.
      image.trns = {0, 128};
    }
    // save stands before ok so that one failure does not keep the later seeds from being written.
    ok = save(png_dir + s.name + ".png", png_encode(image)) && ok;
  }
  struct JpegSeed {
    const char* name;
    int components;
    bool progressive;
  } jpegs[] = {
      {"colour", 3, false}, {"progressive", 3, true}, {"grey", 1, false}, {"cmyk", 4, false}};
  for (const JpegSeed& s : jpegs) {
    // Neither 17 nor 9 is a multiple of 8, so the blocks at the right and bottom edges are only
    // partly covered by the image.
    JpegPicture picture{17, 9, s.components, 75, s.progressive};
    for (uint16_t v : ramp(size_t(17) * 9 * s.components, 256))
      picture.samples.push_back(uint8_t(v));
    ok = save(jpeg_dir + s.name + ".jpg", jpeg_encode(picture)) && ok;
  }
  if (!ok) std::fprintf(stderr, "make_fuzz_seeds: could not write the seeds\n");
  return ok ? 0 : 1;
}
