// Generates the sample images the repository ships:
//   samples/sample.bmp   256x192: gradients, a colour wheel and sharp shapes
//   samples/photo512.bmp 512x512: a photograph-like scene (sky, hills, foliage
//                        noise, a lit sphere) for realistic timings
//   tests/fixtures/*.bmp tiny images for the end-to-end tests
// Usage: make_samples <repository root>
// Deterministic: the same bytes on every machine (own generator, no rand()).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "formats/bmp.h"

namespace {

// Each scene function computes a colour for every pixel of a Canvas, and main passes the finished
// canvases to save one after another. Colours stay doubles on a scale of 0 to 255 until
// Canvas::set turns them into bytes, so a formula may overshoot and rely on the clamp there. The
// photograph-like scene builds its texture in layers: lattice hashes grid points, noise blends
// between them, and fractal sums several scales of noise. The scenes share no state, so one can
// change without altering another's pixels.
struct Rgb {
  double r, g, b;
};

// The clamp comes before the rounding: -3 gives 0, 260 gives 255, and 127.5 rounds away from zero
// to 128.
uint8_t to_byte(double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); }

struct Canvas {
  int w, h;
  BmpImage img;
  // The planes start at zero, so a pixel that is not set stays black.
  Canvas(int w_, int h_) : w(w_), h(h_) {
    img.hsize = w;
    img.vsize = h;
    img.R.assign(size_t(w) * h, 0);
    img.G.assign(size_t(w) * h, 0);
    img.B.assign(size_t(w) * h, 0);
  }
  void set(int x, int y, Rgb c) {
    // Rows are stored one after another: at width 256, the pixel (3, 2) has index 515. Nothing
    // checks the range, so x must be in 0..w-1 and y in 0..h-1.
    size_t i = size_t(y) * w + x;
    img.R[i] = to_byte(c.r);
    img.G[i] = to_byte(c.g);
    img.B[i] = to_byte(c.b);
  }
};

bool save(const Canvas& c, const std::string& path) {
  // A palette with one entry per pixel writes the pixels unchanged.
  std::vector<int32_t> index(size_t(c.w) * c.h);
  std::iota(index.begin(), index.end(), 0);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = bmp_write24(f, c.w, c.h, c.img.R.data(), c.img.G.data(), c.img.B.data(), index.data());
  // fclose stands first so that the file is closed even after a failed write, and its own result
  // counts because buffered data may fail to reach the disk only then.
  ok = std::fclose(f) == 0 && ok;
  if (ok) std::printf("wrote %s\n", path.c_str());
  return ok;
}

// The hue is in degrees and must not be negative, s runs from 0 to 1, and v sets the scale of the
// result. For hsv(120, 1, 255) the sector i is 2 and f is 0, so p and t are 0 and the colour is
// {0, 255, 0}.
Rgb hsv(double h, double s, double v) {
  h = std::fmod(h, 360.0) / 60.0;
  int i = int(h);
  double f = h - i, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (i) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
  }
}

Canvas sample() {
  Canvas c(256, 192);
  const double pi = 3.14159265358979323846;
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 256; ++x) {
      Rgb px;
      if (y < 48) { // rainbow ramp over a vertical brightness ramp
        // Dividing by 47, the last row of the band, makes the brightness run from exactly a
        // quarter (63.75) to the full 255.
        px = hsv(x * 360.0 / 256, 1.0, 255.0 * (0.25 + 0.75 * y / 47.0));
      } else if (y < 64) { // grey ramp
        px = {double(x), double(x), double(x)};
      } else if (x < 128) { // colour wheel on grey
        // The half-pixel shift makes dx and dy run from -63.5 to 63.5, so the wheel is centred in
        // its 128x128 area.
        double dx = x - 64 + 0.5, dy = y - 128 + 0.5, rad = std::hypot(dx, dy);
        if (rad < 60) {
          // atan2 returns -180 to 180 degrees; adding 180 gives hsv the non-negative hue it needs,
          // and 360 wraps to 0.
          double hue = std::atan2(dy, dx) * 180 / pi + 180;
          px = hsv(hue, rad / 60, 255);
        } else {
          px = {128, 128, 128};
        }
      } else { // sharp shapes on a diagonal gradient
        px = {40 + (x - 128) * 0.8, 60 + (y - 64) * 0.9, 200 - (x - 128) * 0.5};
        if (x >= 144 && x < 184 && y >= 80 && y < 120) px = {230, 30, 30};
        double cx = x - 215, cy = y - 100;
        if (cx * cx + cy * cy < 22 * 22) px = {250, 220, 20};
        // A triangle: at y = 183 it spans x = 136 to 184, and at y = 136 it has narrowed to x =
        // 159 to 161.
        if (y >= 136 && y < 184 && x - 136 >= (183 - y) / 2 && x - 136 <= 48 - (183 - y) / 2)
          px = {20, 160, 60};
        if (y >= 130 && y < 190 && x >= 200 && x < 250 && (x / 5 + y / 5) % 2 == 0)
          px = {10, 10, 40};
      }
      c.set(x, y, px);
    }
  return c;
}

// Smooth value noise from a hash of the lattice point.
double lattice(int x, int y, uint32_t seed) {
  // Unsigned arithmetic wraps by definition, which keeps the hash the same on every machine,
  // negative coordinates included.
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return ((h ^ (h >> 16)) & 0xffff) / 65535.0;
}

double noise(double x, double y, uint32_t seed) {
  int xi = int(std::floor(x)), yi = int(std::floor(y));
  double fx = x - xi, fy = y - yi;
  // This smooths the weight so that its slope is zero at both ends and cell borders leave no
  // crease; 0.25 becomes 0.15625.
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  double a = lattice(xi, yi, seed), b = lattice(xi + 1, yi, seed);
  double c = lattice(xi, yi + 1, seed), d = lattice(xi + 1, yi + 1, seed);
  return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

double fractal(double x, double y, uint32_t seed) {
  double sum = 0, amp = 0.5;
  // The five weights, 0.5 down to 0.03125, add up to 0.96875, which is the upper bound of the
  // result. Each octave has its own seed.
  for (int o = 0; o < 5; ++o, x *= 2, y *= 2, amp *= 0.5) sum += amp * noise(x, y, seed + o);
  return sum;
}

Canvas photo() {
  Canvas c(512, 512);
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) {
      double u = x / 512.0, v = y / 512.0;
      double hill = 0.45 + 0.12 * fractal(u * 3, 0.5, 7) - 0.05 * std::sin(u * 5);
      Rgb px;
      if (v < hill) { // sky with clouds
        // Noise up to 0.45 leaves clear sky; 0.65 gives a cloud share of 0.44. The share can
        // slightly exceed 1, which the clamp in set absorbs.
        double cloud = std::max(0.0, fractal(u * 4, v * 8, 3) - 0.45) * 2.2;
        Rgb sky = {90 + 90 * v, 140 + 70 * v, 230 - 20 * v};
        px = {sky.r + (245 - sky.r) * cloud, sky.g + (245 - sky.g) * cloud,
              sky.b + (250 - sky.b) * cloud};
      } else { // foliage and ground
        double n = fractal(u * 24, v * 24, 11), m = fractal(u * 6, v * 6, 5);
        double shade = 0.55 + 0.6 * (v - hill);
        px = {(60 + 80 * m + 50 * n) * shade, (90 + 90 * n + 30 * m) * shade,
              (30 + 40 * n) * shade};
      }
      // A lit sphere in front.
      double dx = (x - 360) / 80.0, dy = (y - 330) / 80.0, r2 = dx * dx + dy * dy;
      if (r2 < 1) {
        // On a unit sphere, (dx, dy, z) is the surface normal, so the light below is its dot
        // product with a direction of nearly unit length.
        double z = std::sqrt(1 - r2);
        double light = std::max(0.0, -0.5 * dx - 0.6 * dy + 0.62 * z);
        // The high power confines the highlight to a small spot: a light of 0.9 gives only about
        // 0.04.
        double shine = std::pow(std::max(0.0, light), 30.0);
        px = {180 * light + 30 + 220 * shine, 40 * light + 10 + 220 * shine,
              50 * light + 15 + 220 * shine};
      }
      c.set(x, y, px);
    }
  return c;
}

// 6x5 and asymmetric: flips, channel swaps and padding all show.
Canvas letter_f() {
  Canvas c(6, 5);
  // Each string must have six characters, one for each column. A row takes 18 bytes in a 24-bit
  // BMP and is padded to 20.
  const char* rows[] = {".####.", ".#....", ".###..", ".#....", ".#...."};
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x)
      c.set(x, y, rows[y][x] == '#' ? Rgb{220, 30, 40} : Rgb{20, 40, 200 + 10.0 * x});
  return c;
}

Canvas small_scene(int w, int h) {
  Canvas c(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The max keeps the one-row image from dividing zero by zero.
      Rgb px = hsv(360.0 * x / w, 0.3 + 0.7 * y / std::max(1, h - 1), 120 + 130.0 * y / h);
      // At 24x18 the block covers x = 9 to 15 and y = 5 to 12; in an image one pixel wide or high
      // the test is never true.
      if (x > w / 3 && x < 2 * w / 3 && y > h / 4 && y < 3 * h / 4) px = {250, 250, 245};
      if ((x + y) % 7 == 0) px = {15, 15, 15};
      c.set(x, y, px);
    }
  return c;
}

// Four pixels, three colours: small enough to work out by hand.
Canvas four_pixels() {
  Canvas c(2, 2);
  c.set(0, 0, {0, 0, 0});
  c.set(1, 0, {0, 0, 0});
  c.set(0, 1, {255, 255, 255});
  c.set(1, 1, {255, 0, 0});
  return c;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_samples <repository root>\n");
    return 2;
  }
  const std::string root = argv[1];
  // The chain stops at the first failure, so no later save can change errno before perror prints
  // it. The target directories must already exist, as fopen does not create them.
  bool ok = save(sample(), root + "/samples/sample.bmp") &&
            save(photo(), root + "/samples/photo512.bmp") &&
            save(letter_f(), root + "/tests/fixtures/letter_f.bmp") &&
            save(small_scene(24, 18), root + "/tests/fixtures/scene24x18.bmp") &&
            save(small_scene(1, 9), root + "/tests/fixtures/column1x9.bmp") &&
            save(small_scene(9, 1), root + "/tests/fixtures/row9x1.bmp") &&
            save(four_pixels(), root + "/tests/fixtures/four.bmp");
  if (!ok) std::perror("make_samples");
  return ok ? 0 : 1;
}
