// JPEG through libjpeg-turbo: baseline and progressive, greyscale, YCbCr and
// RGB, decoded to RGB with fixed settings (accurate integer transform, smooth
// upsampling) so the pixels are the same on every machine. CMYK and other
// colour models are refused. A library error, or a warning that the data is
// corrupt, becomes the one-line reason of an invalid result: the library
// never ends the process nor jumps past this code's clean-up.
#pragma once

#include "formats/image.h"
#include "formats/stream.h"

// Decodes a JPEG from in, which stands at its start-of-image marker. Asks
// opts.check_size before allocating anything for the pixels; reads no more
// than an image of the stated size can need. On failure out is left empty.
ReadResult jpeg_decode(InputStream& in, const ReadOptions& opts, DecodedImage* out);
