// Palette files: every way of giving colours, the refusals with their line,
// and the round trip of a saved palette.
#include "formats/palette_file.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "formats/encode.h"
#include "formats/gif_codec.h"

namespace {

// The entries as "#RRGGBBAA" words, for one-line expectations.
std::string Words(const PaletteEntries& p) {
  std::string s;
  char w[16];
  for (size_t i = 0; i < p.R.size(); ++i) {
    std::snprintf(w, sizeof w, "%s%02X%02X%02X%02X", i ? " " : "", p.R[i], p.G[i], p.B[i], p.A[i]);
    s += w;
  }
  return s;
}

bool Parse(const std::string& text, PaletteEntries* p, std::string* error) {
  return ParsePalette(reinterpret_cast<const uint8_t*>(text.data()), text.size(), p, error);
}

bool Parse(const Bytes& bytes, PaletteEntries* p, std::string* error) {
  return ParsePalette(bytes.data(), bytes.size(), p, error);
}

TEST(PaletteFile, TextFormatsGiveTheirEntriesInOrder) {
  struct Case {
    std::string text, entries;
  } cases[] = {
      {"#FF0000\n#00ff00\n", "FF0000FF 00FF00FF"},
      {"  #102030  \r\n\n# a comment\n#\n#40506080\n", "102030FF 40506080"},
      {"#000000\n#000000\n#FFFFFF",
       "000000FF 000000FF FFFFFFFF"}, // duplicates kept, no last newline
      {"GIMP Palette\nName: x\nColumns: 4\n#\n255   0 0\tRed\n  0 128 255 Blue sky\n",
       "FF0000FF 0080FFFF"},
      {"GIMP Palette\n1 2 3\n", "010203FF"},
      // Our own name column carries alpha; another program's name is only a name.
      {"GIMP Palette\n1 2 3\t#01020380\n4 5 6\t#AABBCC80\n", "01020380 040506FF"},
  };
  for (const Case& c : cases) {
    PaletteEntries p;
    std::string error;
    ASSERT_TRUE(Parse(c.text, &p, &error)) << c.text << ": " << error;
    EXPECT_EQ(Words(p), c.entries) << c.text;
    EXPECT_TRUE(p.W1.empty());
  }
}

TEST(PaletteFile, BadFilesAreRefusedNamingTheLine) {
  struct Case {
    std::string text, error;
  } cases[] = {
      {"", "no colours"},
      {"\n# nothing\n\n", "no colours"},
      {"GIMP Palette\nName: empty\n", "no colours"},
      {"#FF0000\nFF0000\n", "line 2: not a colour (#RRGGBB or #RRGGBBAA): 'FF0000'"},
      {"#FF00\n", "line 1: not a colour (#RRGGBB or #RRGGBBAA): '#FF00'"},
      {"#FF0000FF00\n", "line 1: not a colour (#RRGGBB or #RRGGBBAA): '#FF0000FF00'"},
      {"#GG0000\n", "line 1: not a colour (#RRGGBB or #RRGGBBAA): '#GG0000'"},
      {"#FF0000 red\n", "line 1: not a colour (#RRGGBB or #RRGGBBAA): '#FF0000 red'"},
      {"GIMP Palette\n1 2\n", "line 2: not a colour (three numbers 0..255, then a name): '1 2'"},
      {"GIMP Palette\n1 2 256\n",
       "line 2: not a colour (three numbers 0..255, then a name): '1 2 256'"},
      {"GIMP Palette\n1 2 3x\n",
       "line 2: not a colour (three numbers 0..255, then a name): '1 2 3x'"},
  };
  for (const Case& c : cases) {
    PaletteEntries p;
    std::string error;
    EXPECT_FALSE(Parse(c.text, &p, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  std::string many;
  for (size_t i = 0; i <= kMaxPaletteEntries; ++i) many += "#000000\n";
  PaletteEntries p;
  std::string error;
  EXPECT_FALSE(Parse(many, &p, &error));
  EXPECT_EQ(error, "more than 32767 colours");
}

TEST(PaletteFile, ImagesGiveTheirTableOrElseTheirColoursInOrder) {
  // An indexed PNG: its whole table in order, unused entries too, with tRNS.
  PngPicture indexed;
  indexed.width = 2;
  indexed.color_type = 3;
  indexed.samples = {2, 0};
  indexed.palette = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  indexed.trns = {0, 128};
  PaletteEntries p;
  std::string error;
  ASSERT_TRUE(Parse(png_encode(indexed), &p, &error)) << error;
  EXPECT_EQ(Words(p), "0A141E00 28323C80 46505AFF");

  // An RGB PNG: its distinct colours as they first appear, row by row.
  PngPicture rgb;
  rgb.width = 3;
  rgb.height = 2;
  rgb.samples = {9, 9, 9, 1, 2, 3, 9, 9, 9, 4, 5, 6, 1, 2, 3, 9, 9, 9};
  ASSERT_TRUE(Parse(png_encode(rgb), &p, &error)) << error;
  EXPECT_EQ(Words(p), "090909FF 010203FF 040506FF");

  // A 4-bit BMP with a table of 3 entries (stored B, G, R, 0).
  Bytes bmp(14 + 40 + 12 + 4, 0);
  auto put32 = [&bmp](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = uint8_t(v >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, uint32_t(bmp.size()));
  put32(10, 14 + 40 + 12);
  put32(14, 40);
  put32(18, 1);
  put32(22, 1);
  bmp[26] = 1;
  bmp[28] = 4;
  put32(46, 3);
  const uint8_t table[] = {3, 2, 1, 0, 6, 5, 4, 0, 9, 8, 7, 0};
  std::copy(std::begin(table), std::end(table), bmp.begin() + 54);
  ASSERT_TRUE(Parse(bmp, &p, &error)) << error;
  EXPECT_EQ(Words(p), "010203FF 040506FF 070809FF");

  // A GIF: its global table (of a power of two entries) in order, its
  // transparent index at alpha 0.
  const uint8_t R[] = {1, 4, 7}, G[] = {2, 5, 8}, B[] = {3, 6, 9};
  const int32_t index[] = {2, 0};
  GifLayout layout;
  layout.hsize = 2;
  layout.vsize = 1;
  layout.palR = R;
  layout.palG = G;
  layout.palB = B;
  layout.K = 3;
  layout.transparent = 1;
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  ASSERT_TRUE(gif_write(f, layout, {index}, &error)) << error;
  std::fclose(f);
  const bool ok = ParsePalette(reinterpret_cast<const uint8_t*>(data), size, &p, &error);
  std::free(data);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(Words(p), "010203FF 04050600 070809FF 000000FF");
}

TEST(PaletteFile, SavedTextReadsBackToTheSameEntriesAndWorkingValues) {
  PaletteEntries saved;
  saved.R = {0, 255, 18};
  saved.G = {0, 128, 52};
  saved.B = {0, 1, 86};
  saved.A = {255, 255, 64};
  saved.settings = "cs=3 r=0x1p+2";
  // Values whose decimal texts would round: the hexadecimal ones do not.
  saved.W1 = {0.1, -1.0 / 3, 1e-300};
  saved.W2 = {2.0 / 3, 123456.789, -0.0};
  saved.W3 = {-7.25, 5e-324, 1e300};
  for (bool gpl : {true, false}) {
    SCOPED_TRACE(gpl ? "gpl" : "hex");
    const std::string text = PaletteText(saved, gpl);
    PaletteEntries back;
    std::string error;
    ASSERT_TRUE(Parse(text, &back, &error)) << error << "\n" << text;
    EXPECT_EQ(Words(back), Words(saved));
    EXPECT_EQ(back.settings, saved.settings);
    EXPECT_EQ(back.W1, saved.W1);
    EXPECT_EQ(back.W2, saved.W2);
    EXPECT_EQ(back.W3, saved.W3);
    EXPECT_EQ(PaletteText(back, gpl), text);
  }
  // Without the settings line the working values are not trusted.
  PaletteEntries back;
  std::string error;
  std::string text = PaletteText(saved, false);
  text = text.substr(text.find('\n') + 1);
  ASSERT_TRUE(Parse(text, &back, &error)) << error;
  EXPECT_TRUE(back.settings.empty());
  EXPECT_TRUE(back.W1.empty());
}

TEST(PaletteFile, NameDecidesTheSavedFormat) {
  EXPECT_TRUE(NamesGimpPalette("p.gpl"));
  EXPECT_TRUE(NamesGimpPalette("dir/P.GPL"));
  EXPECT_FALSE(NamesGimpPalette("p.gpl.txt"));
  EXPECT_FALSE(NamesGimpPalette("gpl"));
}

} // namespace
