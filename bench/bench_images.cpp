// Images for the whole-process benchmark (bench/whole_run.py), written as
// 24-bit BMP files:
//   bench_images photo W H OUT SAMPLE  the photograph-like SAMPLE BMP scaled to
//                                      W x H with bicubic interpolation plus a
//                                      little sensor-like noise: smooth regions
//                                      and hundreds of thousands of colours
//   bench_images flat W H OUT          one colour
//   bench_images black W H OUT         black, white: one colour whose
//   bench_images white W H OUT         working values hold zeros
//   bench_images two W H OUT           two colours in a pattern of discs
//   bench_images bilevel W H OUT       the discs black on white, as a scan
//   bench_images screen W H OUT        a screenshot-like image of 8 colours
//                                      (windows, bars, lines of text)
//   bench_images noise W H OUT         uniform noise: nearly every pixel its
//                                      own colour
//   bench_images count IN              prints the number of distinct colours
// Deterministic: the same bytes on every machine (own generator, no rand()).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/bmp.h"

namespace {

struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb; // 3 bytes a pixel, row 0 at the top
  Image(int w_, int h_) : w(w_), h(h_), rgb(size_t(w_) * h_ * 3) {}
  void set(int x, int y, int r, int g, int b) {
    uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
    p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b);
  }
};

void put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
void put32(uint8_t* p, uint32_t v) { put16(p, v), put16(p + 2, v >> 16); }

bool save(const Image& img, const char* path) {
  const uint32_t stride = (uint32_t(img.w) * 3 + 3) & ~3u;
  uint8_t hdr[54] = {'B', 'M'};
  put32(hdr + 2, 54 + stride * uint32_t(img.h)); // file size
  put32(hdr + 10, 54);                           // pixel data offset
  put32(hdr + 14, 40);                           // info header size
  put32(hdr + 18, uint32_t(img.w));
  put32(hdr + 22, uint32_t(img.h)); // positive: rows bottom-up
  put16(hdr + 26, 1);               // planes
  put16(hdr + 28, 24);              // bits a pixel
  put32(hdr + 34, stride * uint32_t(img.h));
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(hdr, 1, 54, f) == 54;
  std::vector<uint8_t> row(stride, 0);
  for (int y = img.h - 1; y >= 0 && ok; --y) {
    const uint8_t* p = &img.rgb[size_t(y) * img.w * 3];
    for (int x = 0; x < img.w; ++x) {
      row[3 * x] = p[3 * x + 2];
      row[3 * x + 1] = p[3 * x + 1];
      row[3 * x + 2] = p[3 * x];
    }
    ok = std::fwrite(row.data(), 1, stride, f) == stride;
  }
  return std::fclose(f) == 0 && ok;
}

// Small deterministic generator (xorshift), so images do not depend on the
// standard library's rand().
struct Rng {
  uint64_t s;
  uint32_t next() {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    return uint32_t(s >> 32);
  }
  // Roughly normal with unit deviation: a sum of four uniforms.
  double gauss() {
    double sum = 0;
    for (int i = 0; i < 4; ++i) sum += next() / 4294967296.0;
    return (sum - 2) * std::sqrt(3.0);
  }
};

int clamp_byte(double v) { return v < 0 ? 0 : v > 255 ? 255 : int(std::lround(v)); }

// Catmull-Rom weights for a sample at fraction t between p1 and p2.
void cubic_weights(double t, double w[4]) {
  double t2 = t * t, t3 = t2 * t;
  w[0] = 0.5 * (-t3 + 2 * t2 - t);
  w[1] = 0.5 * (3 * t3 - 5 * t2 + 2);
  w[2] = 0.5 * (-3 * t3 + 4 * t2 + t);
  w[3] = 0.5 * (t3 - t2);
}

Image photo(int w, int h, const BmpImage& src) {
  Image img(w, h);
  Rng rng{0x9E3779B97F4A7C15ull};
  const int sw = src.hsize, sh = src.vsize;
  auto at = [&](const BytePlane& p, int x, int y) {
    x = std::clamp(x, 0, sw - 1), y = std::clamp(y, 0, sh - 1);
    return double(p[size_t(y) * sw + x]);
  };
  for (int y = 0; y < h; ++y) {
    double fy = (y + 0.5) * sh / h - 0.5;
    int y0 = int(std::floor(fy));
    double wy[4];
    cubic_weights(fy - y0, wy);
    for (int x = 0; x < w; ++x) {
      double fx = (x + 0.5) * sw / w - 0.5;
      int x0 = int(std::floor(fx));
      double wx[4];
      cubic_weights(fx - x0, wx);
      double c[3] = {0, 0, 0};
      const BytePlane* planes[3] = {&src.R, &src.G, &src.B};
      for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 4; ++j)
          for (int i = 0; i < 4; ++i)
            c[k] += wy[j] * wx[i] * at(*planes[k], x0 - 1 + i, y0 - 1 + j);
      // Sensor noise: mostly shared by the channels (luma), a little each.
      double luma = 2.5 * rng.gauss();
      img.set(x, y, clamp_byte(c[0] + luma + 2.0 * rng.gauss()),
              clamp_byte(c[1] + luma + 2.0 * rng.gauss()),
              clamp_byte(c[2] + luma + 2.0 * rng.gauss()));
    }
  }
  return img;
}

Image noise(int w, int h) {
  Image img(w, h);
  Rng rng{0x2545F4914F6CDD1Dull};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t v = rng.next();
      img.set(x, y, v & 255, (v >> 8) & 255, (v >> 16) & 255);
    }
  return img;
}

Image flat(int w, int h, int r = 90, int g = 140, int b = 200) {
  Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.set(x, y, r, g, b);
  return img;
}

Image two(int w, int h, bool bilevel = false) {
  Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int dx = x % 97 - 48, dy = y % 89 - 44;
      bool in = dx * dx + dy * dy < 1600;
      if (bilevel)
        img.set(x, y, in ? 0 : 255, in ? 0 : 255, in ? 0 : 255);
      else if (in)
        img.set(x, y, 230, 40, 30);
      else
        img.set(x, y, 20, 30, 60);
    }
  return img;
}

Image screen(int w, int h) {
  static const int kColours[8][3] = {{255, 255, 255}, {0, 0, 0},    {240, 240, 240}, {30, 90, 200},
                                     {200, 200, 200}, {60, 60, 60}, {220, 50, 50},   {40, 160, 70}};
  auto colour = [&](int x, int y) {
    if (y < 32) return 3;                            // title bar
    if (x < w / 5) return (y / 24) % 9 == 0 ? 4 : 2; // side panel
    if (y > h - 40) return 5;                        // status bar
    int line = (y - 32) % 20, col = (x - w / 5) % 9;
    bool glyph = line > 4 && line < 15 && col < 6 && ((x * 7 + y * 3) / 5) % 3 != 0;
    if ((y - 32) / 20 % 11 == 10) return 4; // rule between paragraphs
    if (glyph) return ((x - w / 5) / 300 + (y - 32) / 200) % 4 == 3 ? 6 : 1;
    if (x > w - 120 && y > 60 && y < 90) return 7; // a button
    return 0;
  };
  Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int* c = kColours[colour(x, y)];
      img.set(x, y, c[0], c[1], c[2]);
    }
  return img;
}

int usage() {
  std::fprintf(stderr,
               "usage: bench_images photo W H OUT SAMPLE | noise W H OUT | flat W H OUT |"
               " black W H OUT | white W H OUT | two W H OUT | bilevel W H OUT |"
               " screen W H OUT | count IN\n");
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string kind = argv[1];
  if (kind == "count") {
    BmpImage in;
    if (bmp_read(argv[2], &in).status != BmpStatus::ok) return 1;
    std::vector<uint8_t> seen(size_t(1) << 24, 0);
    long distinct = 0;
    for (size_t i = 0; i < in.R.size(); ++i) {
      uint32_t key = uint32_t(in.R[i]) << 16 | uint32_t(in.G[i]) << 8 | in.B[i];
      distinct += !seen[key];
      seen[key] = 1;
    }
    std::printf("%ld\n", distinct);
    return 0;
  }
  if (argc < 5) return usage();
  const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
  if (w <= 0 || h <= 0) return usage();
  Image img(0, 0);
  if (kind == "photo") {
    if (argc < 6) return usage();
    BmpImage src;
    if (bmp_read(argv[5], &src).status != BmpStatus::ok || src.hsize <= 0 || src.vsize <= 0) {
      std::fprintf(stderr, "bench_images: cannot read %s\n", argv[5]);
      return 1;
    }
    img = photo(w, h, src);
  } else if (kind == "noise") {
    img = noise(w, h);
  } else if (kind == "flat") {
    img = flat(w, h);
  } else if (kind == "black") {
    img = flat(w, h, 0, 0, 0);
  } else if (kind == "white") {
    img = flat(w, h, 255, 255, 255);
  } else if (kind == "two") {
    img = two(w, h);
  } else if (kind == "bilevel") {
    img = two(w, h, true);
  } else if (kind == "screen") {
    img = screen(w, h);
  } else {
    return usage();
  }
  if (!save(img, argv[4])) {
    std::fprintf(stderr, "bench_images: cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}
