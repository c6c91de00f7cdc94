// The real binary on images with alpha: a PNG output keeps it, read back by
// a decoder of this test's own (zlib and nothing else), with alpha 0 and 255
// exact, the tRNS chunk short, and the same bytes whatever the threads or
// the colour under alpha 0; opaque images and composited runs unchanged.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/run_binary.h"
#include "formats/encode.h"

namespace {

// A PNG as this test reads it: every pixel's R, G, B, A, and the palette.
struct Png {
  uint32_t width = 0, height = 0;
  int type = -1, depth = 0;
  // plte holds three bytes per entry, trns one alpha per entry from entry 0 on, and rgba four
  // bytes per pixel, row by row from the top.
  std::vector<uint8_t> plte, trns, rgba;
  // Set only after the last row is decoded; the early returns leave it false with the other fields
  // perhaps partly filled.
  bool ok = false;
};

// PNG integers are big-endian. Each byte is widened before its shift, since a first byte of 128 or
// more shifted by 24 would not fit a signed int.
uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Palette (1..8 bits) and 8-bit RGB, RGBA files, not interlaced: what the
// program writes.
Png Decode(const std::string& file) {
  Png png;
  const auto* d = reinterpret_cast<const uint8_t*>(file.data());
  if (file.size() < 8 || std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) != 0) return png;
  std::vector<uint8_t> z;
  // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so even an empty one
  // takes 12 bytes.
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t len = be32(d + at);
    const std::string type(file, at + 4, 4);
    const uint8_t* data = d + at + 8;
    // The CRC covers the type and the data but not the length field, hence the start at d + at + 4
    // and the size 4 + len.
    if (crc32(crc32(0, nullptr, 0), d + at + 4, 4 + len) != be32(data + len)) return png;
    if (type == "IHDR") {
      png.width = be32(data), png.height = be32(data + 4);
      png.depth = data[8], png.type = data[9];
      // Byte 12 of IHDR is the interlace method; the row loop below understands only 0.
      if (data[12] != 0) return png;
    } else if (type == "PLTE") {
      png.plte.assign(data, data + len);
    } else if (type == "tRNS") {
      png.trns.assign(data, data + len);
    } else if (type == "IDAT") {
      // The compressed data is a single zlib stream that may be split over several IDAT chunks, so
      // the pieces are joined before inflating.
      z.insert(z.end(), data, data + len);
    }
    at += 12 + len;
  }
  const int channels = png.type == 6 ? 4 : png.type == 2 ? 3 : 1;
  // Filters look back by whole bytes, at least one: a 4-bit palette image gives 4 / 8 = 0 and is
  // raised to 1, while 8-bit RGBA gives 4.
  const size_t bpp = std::max(1, channels * png.depth / 8);
  // Rows are padded to a whole byte: 45 pixels of 4 bits are 180 bits, and (180 + 7) / 8 gives 23
  // bytes.
  const size_t stride = (size_t(png.width) * channels * png.depth + 7) / 8;
  // The extra byte in each row is its filter type, stored ahead of the pixels.
  std::vector<uint8_t> raw(png.height * (stride + 1));
  uLongf size = uLongf(raw.size());
  // size goes in as the capacity and comes back as the length written. Requiring equality rejects
  // a stream with too few rows as well as one with too many.
  if (uncompress(raw.data(), &size, z.data(), uLong(z.size())) != Z_OK || size != raw.size())
    return png;
  // The row above the first counts as all zeros, which is what the filters expect there.
  std::vector<uint8_t> prev(stride, 0), row(stride);
  for (uint32_t y = 0; y < png.height; ++y) {
    const uint8_t* src = &raw[y * (stride + 1)];
    for (size_t x = 0; x < stride; ++x) {
      // These are the already restored bytes to the left, above, and above left. Neighbours
      // outside the image count as 0.
      const int a = x >= bpp ? row[x - bpp] : 0, b = prev[x], c = x >= bpp ? prev[x - bpp] : 0;
      const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      // The predictors are indexed by filter type: none, left, above, average and Paeth. Paeth
      // takes the neighbour nearest to a + b - c, with ties going to a, then b. For a = 10, b =
      // 20, c = 12 the estimate is 18, the distances are 8, 2 and 6, and b wins.
      const int predict[5] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
      if (src[0] > 4) return png;
      // The sum wraps modulo 256, as the encoder's subtraction did.
      row[x] = uint8_t(src[1 + x] + predict[src[0]]);
    }
    for (uint32_t x = 0; x < png.width; ++x) {
      if (png.type == 3) {
        const int per = 8 / png.depth;
        // The leftmost pixel sits in the highest bits. At depth 4 there are two per byte: x = 0
        // shifts by 4 and x = 1 by 0, each masked with 15.
        const int k = (row[x / per] >> (8 - png.depth * (x % per + 1))) & ((1 << png.depth) - 1);
        // An index past the end of PLTE makes the file undecodable rather than reading beyond the
        // palette.
        if (3 * size_t(k) + 2 >= png.plte.size()) return png;
        png.rgba.insert(png.rgba.end(), &png.plte[3 * k], &png.plte[3 * k] + 3);
        // tRNS may be shorter than the palette, and entries it does not reach are opaque.
        png.rgba.push_back(size_t(k) < png.trns.size() ? png.trns[k] : 255);
      } else {
        png.rgba.insert(png.rgba.end(), &row[x * channels], &row[x * channels] + channels);
        if (channels == 3) png.rgba.push_back(255);
      }
    }
    prev = row;
  }
  png.ok = true;
  return png;
}

// 45x31 RGBA: antialiased text-like bars and a ring on a transparent
// background, a soft shadow, an alpha-only ramp, many colours, random colours
// under alpha 0 (from seed).
PngPicture Scene(uint32_t seed) {
  // The seed affects only colours stored under alpha 0, so scenes from two seeds look identical
  // and must quantize identically. The tests rely on this.
  PngPicture s{45, 31, PNG_COLOR_TYPE_RGB_ALPHA, 8};
  uint32_t state = seed;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      const double ring = std::fabs(std::hypot(x - 22.4, y - 14.6) - 10);
      // The ring is fully opaque within about half a pixel of the radius-10 circle and fades to 0
      // at 2.5 pixels: a distance of 1.5 gives alpha 128.
      double a = std::clamp((2.5 - ring) * 128, 0.0, 255.0);
      int r = x * 5, g = 200 - y * 3, b = (x * y) % 256;
      // Each later layer is drawn only where alpha is still 0, so the order of these steps decides
      // what lies on top. The bars are three pixels wide, every nine columns, in rows 4 to 8.
      if (a == 0 && (x / 3) % 3 == 0 && y > 3 && y < 9) a = 255, r = g = b = 20; // bars
      // Colour stays constant while alpha climbs from 0 at x = 0 to 255 at x = 44, which leaves
      // alpha as the only thing to quantize here.
      if (a == 0 && y >= 26) a = x * 255 / 44, r = 250, g = 120, b = 10;         // ramp
      if (a == 0) {
        // The shadow is black with alpha at most 80, reached within 3 pixels of its centre, and
        // ends at 13 pixels.
        const double shadow = std::clamp((13 - std::hypot(x - 26.0, y - 18.0)) * 8, 0.0, 80.0);
        a = shadow, r = g = b = 0;
      }
      if (a == 0) {
        // A linear congruential step modulo 2^32, taken only for pixels no layer covered. The
        // lowest eight bits go unused because they repeat with a short period.
        state = state * 1664525u + 1013904223u;
        r = int(state >> 8) & 255, g = int(state >> 16) & 255, b = int(state >> 24);
      }
      for (int v : {r, g, b, int(a)}) s.samples.push_back(uint16_t(v));
    }
  return s;
}

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

struct Result {
  RunResult run;
  std::string file;
};

// Writes the picture as in.png, runs the binary on it and returns the console text with the
// output's bytes.
Result Quantize(const TempDir& dir, const PngPicture& picture, std::vector<std::string> extra,
                const std::string& out = "out.png") {
  write_file(dir.file("in.png"), Text(png_encode(picture)));
  std::vector<std::string> args = {"-i", "in.png", "-o", out};
  args.insert(args.end(), extra.begin(), extra.end());
  Result r{run_quorvane(args, dir.path), ""};
  // EXPECT is used because ASSERT cannot return from a function that yields a value; the caller
  // carries on after a failure.
  EXPECT_EQ(r.run.status, 0) << r.run.err;
  r.file = read_file(dir.file(out));
  // Removing the output keeps a later run that writes nothing from being compared with this run's
  // file.
  std::remove(dir.file(out).c_str());
  return r;
}

TEST(Alpha, APngOutputKeepsAlphaExactlyWithTranslucentEntriesFirst) {
  TempDir dir;
  const PngPicture scene = Scene(7), other = Scene(1234);
  // Depth follows from PNG's palette depths of 1, 2, 4 and 8: up to 16 entries fit in 4 bits, and
  // 64 need 8. Since a palette holds at most 256 entries, 600 colours must come out as RGBA, type
  // 6.
  const struct {
    std::vector<std::string> args;
    int type, depth;
  } cases[] = {
      {{"--colors", "16"}, 3, 4},
      {{"--colors", "64", "--preset", "best"}, 3, 8},
      {{"--colors", "8", "--diffusion", "none", "--kmeans"}, 3, 4},
      {{"--colors", "2"}, 3, 1},
      {{"--colors", "600", "--diffusion", "rgb"}, 6, 8},
      {{"--colors", "32", "--preset", "best-flat"}, 3, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const Result r = Quantize(dir, scene, c.args);
    const Png png = Decode(r.file);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.type, c.type);
    EXPECT_EQ(png.depth, c.depth);
    if (c.type == 3) {
      // tRNS lists exactly the entries below 255, all of them first.
      const size_t entries = png.plte.size() / 3;
      // The scene has fully transparent pixels, so a palette without any tRNS would have lost
      // them.
      EXPECT_FALSE(png.trns.empty());
      EXPECT_LE(png.trns.size(), entries);
      for (uint8_t a : png.trns) EXPECT_LT(a, 255);
    }
    size_t wrong = 0;
    for (size_t i = 0; i < scene.samples.size() / 4; ++i) {
      const uint16_t a = scene.samples[4 * i + 3];
      const uint8_t* out = &png.rgba[4 * i];
      // The OR is nonzero if any of the four bytes is, so a transparent pixel must come out as 0,
      // 0, 0, 0 and not merely with alpha 0.
      if (a == 0) wrong += (out[0] | out[1] | out[2] | out[3]) != 0;
      if (a == 255) wrong += out[3] != 255;
    }
    EXPECT_EQ(wrong, 0u);
    // Nothing depends on the colour under alpha 0 or on the threads.
    EXPECT_TRUE(Quantize(dir, other, c.args).file == r.file);
    std::vector<std::string> threads = c.args;
    threads.insert(threads.end(), {"--threads", "5"});
    EXPECT_TRUE(Quantize(dir, scene, threads).file == r.file);
  }
}

TEST(Alpha, AnOpaqueImageWithAnAlphaChannelIsAnOpaqueImage) {
  TempDir dir;
  // The two pictures hold the same colours, one with an alpha channel of nothing but 255 and one
  // with no alpha channel.
  PngPicture rgba = Scene(7), rgb{rgba.width, rgba.height, PNG_COLOR_TYPE_RGB, 8};
  for (size_t i = 0; i < rgba.samples.size(); i += 4) {
    rgba.samples[i + 3] = 255;
    rgb.samples.insert(rgb.samples.end(), &rgba.samples[i], &rgba.samples[i] + 3);
  }
  // The default settings are tried along with a colour count above the 256 a PNG palette can hold.
  for (const auto& args : {std::vector<std::string>{}, {"--colors", "300"}}) {
    const Result a = Quantize(dir, rgba, args), b = Quantize(dir, rgb, args);
    EXPECT_EQ(a.run.out, b.run.out);
    // Clock times differ between runs, so they are masked before the logs are compared.
    EXPECT_EQ(mask_times(a.run.err), mask_times(b.run.err));
    EXPECT_TRUE(a.file == b.file);
    EXPECT_TRUE(Decode(a.file).trns.empty());
  }
}

// --alpha-diffusion takes the place of --diffusion for an image kept with
// alpha and for nothing else.
TEST(Alpha, AlphaDiffusionStandsForDiffusionOnlyWhereAlphaIsKept) {
  TempDir dir;
  const PngPicture scene = Scene(7);
  PngPicture opaque = scene;
  for (size_t i = 3; i < opaque.samples.size(); i += 4) opaque.samples[i] = 255;
  const std::string plain = Quantize(dir, opaque, {"--colors", "16"}).file;
  // In each pair the two modes differ, so a run that ignored --alpha-diffusion would be using the
  // wrong one. The value same hands the choice back to --diffusion.
  const struct {
    const char *mode, *other;
  } cases[] = {{"none", "working"}, {"rgb", "none"}, {"working", "rgb"}, {"same", "rgb"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string mode = std::string(c.mode) == "same" ? c.other : c.mode;
    EXPECT_TRUE(Quantize(dir, scene,
                         {"--colors", "16", "--diffusion", c.other, "--alpha-diffusion", c.mode})
                    .file == Quantize(dir, scene, {"--colors", "16", "--diffusion", mode}).file);
    EXPECT_TRUE(Quantize(dir, opaque, {"--colors", "16", "--alpha-diffusion", c.mode}).file ==
                plain);
  }
}

TEST(Alpha, ConsoleReportAndCompositedRuns) {
  TempDir dir;
  const PngPicture scene = Scene(7);
  int transparent = 0, translucent = 0;
  // The remainder by 255 is 0 for just 0 and 255, so it singles out alphas 1 to 254.
  for (size_t i = 3; i < scene.samples.size(); i += 4)
    transparent += scene.samples[i] == 0, translucent += scene.samples[i] % 255 != 0;
  const Result r = Quantize(dir, scene, {"--colors", "32", "--report"});
  EXPECT_EQ(r.run.out.find("hsize=45,vsize=31\ntransparent=" + std::to_string(transparent) +
                           ",translucent=" + std::to_string(translucent) + "\n"),
            0u)
      << r.run.out;
  // "quorvane: over black PSNR x dB, mean CIEDE2000 y; over white PSNR ...; mean alpha
  // error z, N colours, t s": the parts in order, each followed by a number.
  size_t at = r.run.err.find("quorvane: over black PSNR ");
  for (const char* part : {", mean CIEDE2000 ", "; over white PSNR ", ", mean CIEDE2000 ",
                           "; mean alpha error ", " colours, "}) {
    ASSERT_NE(at, std::string::npos) << r.run.err;
    // Starting one past the previous match lets the repeated CIEDE2000 part find its second
    // occurrence, the one for white.
    at = r.run.err.find(part, at + 1);
    ASSERT_NE(at, std::string::npos) << part << " in " << r.run.err;
    // A digit must follow directly, so a figure printed as inf or nan fails. The cast is needed
    // because isdigit is undefined for negative char values.
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(r.run.err[at + std::strlen(part)])));
  }
  EXPECT_EQ(r.run.err.find("note:"), std::string::npos);
  // --background composites as before, the result opaque; so does a BMP.
  const Result flat = Quantize(dir, scene, {"--colors", "32", "--background", "336699"});
  EXPECT_NE(flat.run.err.find("composited over 336699 (--background)\n"), std::string::npos);
  EXPECT_TRUE(Decode(flat.file).trns.empty());
  // The name lacks the .png ending, so this run composites; only its console message is examined.
  const Result bmp = Quantize(dir, scene, {"--colors", "32"}, "out");
  EXPECT_NE(bmp.run.err.find("; a .png output keeps the transparency\n"), std::string::npos);
}

TEST(Alpha, ASavedPaletteGivenBackGivesTheSameBytes) {
  TempDir dir;
  const PngPicture scene = Scene(7);
  write_file(dir.file("in.png"), Text(png_encode(scene)));
  const std::vector<std::vector<std::string>> option_sets = {
      {},
      {"--diffusion", "none", "--colors", "8"},
      {"--diffusion", "rgb", "--kmeans", "--colors", "24"},
      {"--space", "lab", "--colors", "16", "-dither", "2"},
      {"--preset", "best", "--colors", "64"},
      {"--colors", "600"},
      {"--exact-colors", "1", "--colors", "2000"}, // the image's own colours: no working values
  };
  for (const auto& options : option_sets) {
    for (const std::string name : {"p.gpl", "p.txt"}) {
      // The trace text reads two options, so a set in the list must be empty or hold at least two
      // strings.
      SCOPED_TRACE(name + (options.empty() ? "" : " " + options[0] + " " + options[1]));
      std::vector<std::string> base = {"-i", "in.png"};
      base.insert(base.end(), options.begin(), options.end());
      // Puts the input and the option set ahead of the arguments given, so that the runs differ
      // only in their palette, output and thread arguments.
      const auto run = [&](std::vector<std::string> more) {
        more.insert(more.begin(), base.begin(), base.end());
        const RunResult r = run_quorvane(more, dir.path);
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
      };
      run({"-o", "first.png", "--save-palette", name});
      // The thread count differs from the first run on purpose: equal bytes then also show that
      // threads play no part.
      const RunResult second = run({"-o", "second.png", "--palette", name, "--threads", "3"});
      EXPECT_EQ(second.err.find("note:"), std::string::npos) << second.err;
      const std::string first = read_file(dir.file("first.png"));
      EXPECT_TRUE(Decode(first).ok);
      EXPECT_TRUE(read_file(dir.file("second.png")) == first);
      // Saved again from the run that read it: the same file.
      run({"-o", "third.png", "--palette", name, "--save-palette", "again-" + name});
      // Equal text after a load and a save shows that the palette format loses nothing the program
      // needs.
      EXPECT_EQ(read_file(dir.file("again-" + name)), read_file(dir.file(name)));
    }
    // The output itself as the palette: its PLTE and tRNS, in order.
    std::vector<std::string> args = {"-i", "in.png", "-o", "fourth.png", "--palette", "first.png"};
    args.insert(args.end(), options.begin(), options.end());
    ASSERT_EQ(run_quorvane(args, dir.path).status, 0);
    const Png first = Decode(read_file(dir.file("first.png")));
    const Png fourth = Decode(read_file(dir.file("fourth.png")));
    // Only the palette chunks are compared here, not the pixels.
    EXPECT_EQ(fourth.plte, first.plte);
    EXPECT_EQ(fourth.trns, first.trns);
  }
}

TEST(Alpha, AGivenPaletteWithAlphaKeepsItsOrderAndItsAlpha) {
  TempDir dir;
  const PngPicture scene = Scene(7);
  // Opaque, translucent and transparent entries mixed, the last translucent
  // one before two opaque ones.
  const std::vector<std::array<int, 4>> entries = {
      {20, 20, 20, 255},   {250, 120, 10, 128}, {0, 0, 0, 0},
      {200, 60, 90, 255},  {0, 0, 0, 40},       {90, 200, 60, 255},
      {250, 120, 10, 200}, {40, 90, 200, 255},  {255, 255, 255, 255}};
  const auto text = [&](bool transparent) {
    std::string t;
    // A line is 10 characters and a terminator, provided each component stays within 0 to 255 and
    // prints as two digits.
    char line[32];
    for (const auto& e : entries) {
      if (!transparent && e[3] == 0) continue;
      std::snprintf(line, sizeof line, "#%02X%02X%02X%02X\n", e[0], e[1], e[2], e[3]);
      t += line;
    }
    return t;
  };
  for (const bool transparent : {true, false}) {
    write_file(dir.file("p.txt"), text(transparent));
    // The expected palette drops the same entries as the text file, so positions in it match those
    // the program should write.
    std::vector<std::array<int, 4>> pal;
    for (const auto& e : entries)
      if (transparent || e[3] != 0) pal.push_back(e);
    for (const std::string diffusion : {"none", "rgb", "working"}) {
      SCOPED_TRACE(diffusion + (transparent ? "" : ", no transparent entry"));
      const std::vector<std::string> args = {"--palette", "p.txt", "--diffusion", diffusion};
      const Result r = Quantize(dir, scene, args);
      const Png png = Decode(r.file);
      ASSERT_TRUE(png.ok);
      EXPECT_EQ(png.type, 3);
      ASSERT_EQ(png.plte.size(), 3 * pal.size());
      // The last translucent entry is the one with alpha 200 at index 6, which makes 7 values.
      // Without the transparent entry it moves to index 5, which makes 6.
      ASSERT_EQ(png.trns.size(), size_t(transparent ? 7 : 6)); // up to the last translucent entry
      for (size_t k = 0; k < pal.size(); ++k) {
        EXPECT_EQ(png.plte[3 * k], pal[k][0]);
        EXPECT_EQ(png.plte[3 * k + 2], pal[k][2]);
        EXPECT_EQ(k < png.trns.size() ? png.trns[k] : 255, pal[k][3]);
      }
      // Alpha 0 takes the transparent entry, or else the faintest; alpha 255
      // only opaque entries.
      size_t wrong = 0;
      for (size_t i = 0; i < scene.samples.size() / 4; ++i) {
        const uint16_t a = scene.samples[4 * i + 3];
        const uint8_t* out = &png.rgba[4 * i];
        // With no transparent entry to take, these pixels get the smallest alpha left in the list,
        // 40.
        if (a == 0) wrong += out[3] != (transparent ? 0 : 40);
        if (a == 255) wrong += out[3] != 255;
      }
      EXPECT_EQ(wrong, 0u);
      // No error into or out of alpha-0 pixels: their colour changes nothing.
      EXPECT_TRUE(Quantize(dir, Scene(1234), args).file == r.file);
    }
  }
  // A palette without alpha composites as before.
  write_file(dir.file("p.txt"), "#000000\n#FFFFFF\n#FF0000\n");
  // No --background is given, so the FFFFFF in the message is the program's default.
  const Result flat = Quantize(dir, scene, {"--palette", "p.txt"});
  EXPECT_NE(flat.run.err.find("composited over FFFFFF (--background)"), std::string::npos);
  EXPECT_TRUE(Decode(flat.file).trns.empty());
}

} // namespace
