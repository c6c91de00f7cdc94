// The colours of an image with alpha as the four-channel stages see them:
// filtered, numbered by key, and placed as points (premultiplied working
// values, alpha on an axis of its own). Shared by the frame that finds a
// palette and the mapping to a palette given with alpha, so that both see
// every pixel alike.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/context.h"
#include "common/quad.h"
#include "core/control_data.h"
#include "map/map4.h"

struct RgbaColours {
  int transparent = 0, translucent = 0; // pixels of alpha 0, of alpha 1..254
  std::unique_ptr<uint32_t[]> id;       // each pixel's colour, by key order
  int d = 0;                            // distinct colours with alpha
  std::vector<uint8_t> cr, cg, cb, ca;  // their bytes
  double S = 0, Srgb = 0;               // length of the alpha axis, working space and RGB
  std::vector<Quad> point, rgbPoint;    // their points, working space and RGB
  std::vector<AlphaClass> cls;
  std::vector<uint8_t> opaque;
};

// Clears the colour under alpha 0, prints the count of transparent and
// translucent pixels, runs the low-pass filter (on premultiplied values)
// and the dark clamp on R, G, B in place, then numbers and places the
// colours. Ends the run when a colour has no finite working values.
void PrepareRgbaColours(const control_data& cd, int32_t hsize, int32_t vsize, uint8_t* R,
                        uint8_t* G, uint8_t* B, const uint8_t* A, RgbaColours* out,
                        const RunContext& ctx);

// The point of an entry of straight working values w1..w3 and alpha byte a
// (the origin for a = 0), on an alpha axis of length S.
inline Quad EntryPoint(double w1, double w2, double w3, uint8_t a, double S) {
  if (a == 0) return Quad{0, 0, 0, 0};
  const double al = a / 255.0;
  return {w1 * al, w2 * al, w3 * al, al * S};
}
