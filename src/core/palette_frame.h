// The quantizer beside the plain one: palettes with fixed entries, palettes
// given whole, and one palette for several images. The plain run
// (MedianCut) is not touched by any of them; with one image, no fixed
// colour and no given palette, FindSharedPalette gives its very result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/context.h"
#include "core/control_data.h"
#include "core/quantize_image.h"

// Images that share one palette: their pixels one image after another in
// the planes (hsize[i]*vsize[i] pixels each, changed in place by the
// low-pass filter and the dark clamp, image by image).
struct ImageSet {
  std::vector<int32_t> hsize, vsize;
  uint8_t* R = nullptr;
  uint8_t* G = nullptr;
  uint8_t* B = nullptr;
  // Null, or one byte a pixel: 0 for a fully transparent pixel (whose colour
  // is that of the background it lies on), 255 for any other.
  const uint8_t* A = nullptr;
  int64_t Pixels() const;
};

// Colours given to the quantizer, in order. W1..W3 are their exact working
// values when known (a palette saved by this program under the same colour
// settings), else empty.
struct GivenColours {
  std::vector<uint8_t> R, G, B;
  std::vector<double> W1, W2, W3;
  std::vector<uint8_t> A; // alpha of each entry, or empty: all opaque
  size_t Size() const { return R.size(); }
};

// The palette a run used: its bytes and the working values the mapping
// measured with.
struct UsedPalette {
  std::vector<uint8_t> R, G, B;
  std::vector<double> W1, W2, W3;
  std::vector<uint8_t> A; // empty, or 255 an entry but the transparent one's 0
  // The working values are the four-channel frame's (an image kept with
  // alpha), and rank, when not empty, the order in which its mapping
  // settled ties between the entries.
  bool four_channel = false;
  std::vector<int32_t> rank;
};

// The colour settings the working values of a palette depend on, as exact
// text ("cs=3 r=0x1p+2 ..."): saved working values are used again only
// under the same text.
std::string WorkingSettings(const control_data& cd);

// Finds one palette of cd.irosuu entries for all the images together: the
// fixed colours are entries 0..F-1, their pixels (and the edge pixels of
// every image, found image by image) are set aside, the cut over the other
// pixels of all the images fills the rest, k-means (cd.kmon) never moves a
// fixed entry. Then every image is mapped as cd.edon says; index gets
// set.Pixels() entries. With set.A (and room beside the fixed colours), the
// last entry is transparent (0, 0, 0, alpha 0): the transparent pixels are
// set aside from the search and take it, the others never do. kmStart/kmEnd as for MedianCut.
// Settings must have passed the checks and F must be below cd.irosuu. Ends the run as MedianCut
// does.
void FindSharedPalette(const control_data& cd, const ImageSet& set, const GivenColours& fixed,
                       int32_t* index, UsedPalette* used, char* kmStart, char* kmEnd,
                       const RunContext& ctx);

// Maps every image to the given palette (at least one entry), in its
// order: no cut, no k-means; filters, working space, mapping and diffusion
// as cd says. index gets set.Pixels() entries. With set.A and an entry of
// alpha 0 in the palette, the transparent pixels take the first such entry
// and the others never do.
void MapToGivenPalette(const control_data& cd, const ImageSet& set, const GivenColours& palette,
                       int32_t* index, UsedPalette* used, const RunContext& ctx);

// As QuantizeImage, for a set: prints "hsize=%d,vsize=%d" for every image
// and the start time, maps the images to `given` when it has entries, else
// finds their shared palette around `fixed`, then prints the time lines.
// times receives the time texts (its palette and index stay untouched).
void QuantizeSet(const control_data& cd, const ImageSet& set, const GivenColours& given,
                 const GivenColours& fixed, int32_t* index, UsedPalette* used,
                 QuantizedImage* times, const RunContext& ctx);
