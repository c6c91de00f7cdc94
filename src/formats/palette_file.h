// Palette files: reading the colours a user gives (a GIMP palette, a text
// file of hexadecimal colours, or an image) and writing the palette a run
// used so that reading it back gives the same entries in the same order.
//
// A palette written here carries, besides its colours, each entry's exact
// working-space values and the colour settings they were computed with (as
// a comment line and text after each colour, which other programs ignore):
// read back under the same settings, the mapping sees exactly the palette
// of the run that wrote it, not the colours' rounded bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct PaletteEntries {
  std::vector<uint8_t> R, G, B, A; // one per entry, in order; A is 255 for opaque entries
  // The exact working values of every entry (empty when the file has none)
  // and the colour settings they belong to (empty: none).
  std::string settings;
  std::vector<double> W1, W2, W3;
  // With the working values, the order in which the run that wrote them
  // settled ties between entries (written "@N" after them), or empty.
  std::vector<int32_t> rank;
};

// Most entries a palette may have (as many as --colors may ask for).
inline constexpr size_t kMaxPaletteEntries = 32767;

// Most bytes a palette file may have: more than any palette or image of
// 32767 colours needs, and an end for a stream that never ends.
inline constexpr size_t kMaxPaletteFileBytes = size_t(256) << 20;

// Asked with an image's dimensions before its pixels are decoded: an empty
// answer lets it be read, any other is the reason it is refused.
using ImageSizeCheck = std::function<std::string(int32_t hsize, int32_t vsize)>;

// Reads the palette of the file at path, recognised by its content: a GIMP
// palette ("GIMP Palette" on its first line), an image with a colour table
// (an 8-bit PNG with PLTE, a BMP of at most 8 bits, a GIF: the table in
// order, with the PNG's tRNS alpha and the GIF's transparent index at 0),
// any other image (its distinct colours in the order they first appear, row
// by row, at most kMaxPaletteEntries), or text of "#RRGGBB" or "#RRGGBBAA"
// lines (blank lines and lines of "#" followed by a space are skipped).
// False with *error set ("line 3: ...", "no colours", the system's reason)
// when the file cannot be read, is damaged, has no colour or too many, or is
// longer than kMaxPaletteFileBytes. An image whose colours are read is first
// shown to check_size, when given.
bool ReadPaletteFile(const char* path, PaletteEntries* out, std::string* error,
                     const ImageSizeCheck& check_size = {});

// The same on the file's bytes.
bool ParsePalette(const uint8_t* data, size_t size, PaletteEntries* out, std::string* error,
                  const ImageSizeCheck& check_size = {});

// The text of a palette file: a GIMP palette when gpl, else "#RRGGBB" lines
// ("#RRGGBBAA" for entries with alpha below 255); the working values and
// their settings are written when the entries have them.
std::string PaletteText(const PaletteEntries& palette, bool gpl);

// Whether a name ends in ".gpl" (any case): the palette is saved as a GIMP palette.
bool NamesGimpPalette(const std::string& name);
