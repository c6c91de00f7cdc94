// The command line's palette options: a palette from a file (--palette),
// fixed colours (--keep-colors), the palette saved (--save-palette), one
// palette for several images (--shared-palette) and GIF output.
#pragma once

#include <cstdint>
#include <string>

#include "common/context.h"
#include "core/control_data.h"
#include "core/palette_frame.h"
#include "core/quantize.h"
#include "core/quantize_image.h"
#include "formats/image.h"

// The colours the options give: the palette file's and the fixed ones.
struct PaletteChoice {
  GivenColours given; // --palette: empty when not given
  GivenColours fixed; // --keep-colors
  // The --palette file's exact working values for the four-channel mapping
  // (three an entry) and the order it settles ties in, when it was saved by
  // a run with alpha under the same colour settings; else empty.
  std::vector<double> working4;
  std::vector<int32_t> rank4;
};

// Whether a name ends in ".gif" (any case): the image is written as a GIF.
bool ends_in_gif(const std::string& name);

// For a GIF output of an image with alpha: translucent pixels composited
// over the background (a GIF has no partial alpha), with a note naming
// `shown`; the alpha plane is dropped when no pixel is left transparent.
void SettleGifAlpha(const control_data& cd, const std::string& shown, DecodedImage* image,
                    const Console& console);

// The index a GIF gives transparent pixels: the first entry of alpha 0 (palA
// null: none), or -1.
int GifTransparentIndex(const uint8_t* palA, int K);

// Whether a palette given by file has an entry of alpha 0: a GIF output then
// keeps the fully transparent pixels on it.
bool HasTransparentEntry(const GivenColours& palette);

// Whether a palette given by file has an entry of alpha below 255: an image
// with alpha mapped to it to a PNG keeps its alpha.
bool HasAlphaEntry(const GivenColours& palette);

// As QuantizeImage, for an image kept with alpha and a --palette file: the
// four-channel mapping to the file's entries in its order.
void QuantizeGivenRGBA(const control_data& cd, const PaletteChoice& choice,
                       const ImagePlanes& image, QuantizedImage* q, UsedPalette* used,
                       const RunContext& ctx);

// The palette a run of the four-channel frame used, as --save-palette keeps
// it: for a PNG output (png_order) the entries its file lists, in its
// order, else every entry; with the working values and their ranks. Of
// several entries of alpha 0, `transparent` (the one the transparent pixels
// took, or -1) ranks first, so that the palette read back gives them it.
UsedPalette FourChannelPalette(const QuantizedImage& q, size_t pixels, bool png_order,
                               int transparent);

// Whether the run finds its palette all by itself (no --palette, no
// --keep-colors): --save-palette alone changes nothing of the result.
bool FindsOwnPalette(const control_data& cd);

// Whether the run needs the palette frame rather than the plain quantizer.
bool UsesPaletteFrame(const control_data& cd);

// Refuses (kExitUsage, with a message) palette options that cannot go
// together or a --keep-colors list it cannot read, and more than 256
// colours for a GIF; then reads the --palette file (kExitRuntime, naming
// the file and the line, when it is bad) and returns the colours.
PaletteChoice ChoosePalette(const control_data& cd, const Console& console);

// As QuantizeImage, through the palette frame: the palette of the file, or
// one found around the fixed colours. q's palette has as many entries as
// the run's palette (the file's, or cd.irosuu).
void QuantizeOwnPalette(const control_data& cd, const PaletteChoice& choice,
                        const ImagePlanes& image, QuantizedImage* q, UsedPalette* used,
                        const RunContext& ctx);

// Writes the palette the run used to cd.save_palette (nothing when not
// asked for); false, after its message, when it cannot.
bool SavePalette(const control_data& cd, const UsedPalette& used, const Console& console);

// The whole run of --shared-palette: every image read, one palette found
// for all (or the --palette file's), each image written under the name the
// -o pattern gives it, or all as the frames of one animated GIF. Returns
// the exit status.
int RunSharedPalette(const control_data& cd, const PaletteChoice& choice, RunContext& ctx);
