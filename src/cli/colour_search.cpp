#include "cli/colour_search.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "quality/quality.h"

namespace {

// A sample of at least this many pixels is searched instead of the image.
constexpr int64_t kSamplePixels = 16384;
// The side of the blocks a sample is made of: large enough to keep the
// edges and textures, whose pixels carry most of the error.
constexpr int32_t kBlock = 32;
// At most every fourth block row and column: a sixteenth of the image.
constexpr int32_t kMaxStride = 4;
// The sample's search stops when the counts that miss and reach the figure
// are this share of the larger apart: the whole image decides the rest.
constexpr double kCloseEnough = 0.1;
// The flattest fall of the error that a prediction assumes, and the share of
// colours it adds so that the next whole run reaches the figure rather than
// just missing it again.
constexpr double kFlattest = -0.05;
constexpr double kMargin = 1.05;

struct Planes {
  int32_t hsize = 0, vsize = 0;
  std::vector<uint8_t> R, G, B, A; // A empty for an opaque image
  ImagePlanes view() {
    return {hsize, vsize, R.data(), G.data(), B.data(), A.empty() ? nullptr : A.data()};
  }
};

Planes CopyOf(const ImagePlanes& image) {
  const size_t n = size_t(image.hsize) * size_t(image.vsize);
  Planes c;
  c.hsize = image.hsize;
  c.vsize = image.vsize;
  c.R.assign(image.R, image.R + n);
  c.G.assign(image.G, image.G + n);
  c.B.assign(image.B, image.B + n);
  if (image.A) c.A.assign(image.A, image.A + n);
  return c;
}

// Every stride-th block of every stride-th block row, packed side by side.
Planes SampleOf(const ImagePlanes& image, int32_t stride) {
  std::vector<int32_t> cols, rows;
  for (int32_t x = 0; x < image.hsize; x += kBlock * stride)
    for (int32_t k = x; k < std::min(image.hsize, x + kBlock); ++k) cols.push_back(k);
  for (int32_t y = 0; y < image.vsize; y += kBlock * stride)
    for (int32_t k = y; k < std::min(image.vsize, y + kBlock); ++k) rows.push_back(k);
  Planes s;
  s.hsize = int32_t(cols.size());
  s.vsize = int32_t(rows.size());
  for (const int32_t y : rows)
    for (const int32_t x : cols) {
      const size_t p = size_t(y) * size_t(image.hsize) + size_t(x);
      s.R.push_back(image.R[p]);
      s.G.push_back(image.G[p]);
      s.B.push_back(image.B[p]);
      if (image.A) s.A.push_back(image.A[p]);
    }
  return s;
}

void Keep(void* user, Channel channel, const char* text, size_t size) {
  static_cast<std::vector<std::pair<Channel, std::string>>*>(user)->emplace_back(
      channel, std::string(text, size));
}

struct Trial {
  double mean = 0;
  QuantizedImage image;
  std::vector<std::pair<Channel, std::string>> lines;
};

Trial RunAt(const control_data& cd, int32_t colours, const ImagePlanes& image,
            const RunContext& ctx) {
  control_data at = cd;
  at.irosuu = colours;
  Trial t;
  RunContext quiet = ctx;
  quiet.console = {Keep, &t.lines};
  Planes work = CopyOf(image);
  QuantizeImage(at, work.view(), &t.image, quiet);
  const size_t n = size_t(image.hsize) * size_t(image.vsize);
  for (size_t p = 0; p < n; ++p) {
    const int32_t k = t.image.index[p];
    work.R[p] = t.image.palR[k];
    work.G[p] = t.image.palG[k];
    work.B[p] = t.image.palB[k];
  }
  t.mean = MeasureQuality(int(n), image.R, image.G, image.B, work.R.data(), work.G.data(),
                          work.B.data(), ctx.threads)
               .mean_de2000;
  return t;
}

} // namespace

ColourChoice ChooseColours(const control_data& cd, const ImagePlanes& image,
                           const RunContext& ctx) {
  const int64_t n = int64_t(image.hsize) * image.vsize;
  const int32_t stride = int32_t(
      std::clamp<int64_t>(std::lround(std::sqrt(double(n) / kSamplePixels)), 1, kMaxStride));
  // The smallest count whose sample reaches the figure, taking the error to
  // fall as a power of the colours: each trial interpolates between the
  // nearest counts known to miss (lo) and to reach it (hi) on a log-log line.
  // A small image is searched whole.
  int32_t lo = 1, hi = cd.irosuu;
  double loMean = 0, hiMean = 0;
  std::vector<std::pair<double, double>> points; // log colours, log mean error of the sample
  {
    Planes sample = stride > 1 ? SampleOf(image, stride) : CopyOf(image);
    const auto trial = [&](int32_t colours) {
      const double mean = RunAt(cd, colours, sample.view(), ctx).mean;
      if (mean > 0) points.emplace_back(std::log(double(colours)), std::log(mean));
      return mean;
    };
    hiMean = trial(hi);
    if (hiMean <= cd.max_error) {
      // The first guess lies between 2 and --colors, a geometric mean apart.
      int32_t next = std::max<int32_t>(2, int32_t(std::lround(std::sqrt(2.0 * hi))));
      while (hi - lo > std::max(1, int32_t(hi * kCloseEnough))) {
        next = std::clamp(next, lo + 1, hi - 1);
        const double mean = trial(next);
        if (mean <= cd.max_error) {
          hi = next;
          hiMean = mean;
        } else {
          lo = next;
          loMean = mean;
        }
        if (loMean > 0 && hiMean > 0 && loMean > hiMean) {
          const double t =
              (std::log(loMean) - std::log(cd.max_error)) / (std::log(loMean) - std::log(hiMean));
          next = int32_t(std::ceil(
              std::exp(std::log(double(lo)) + t * (std::log(double(hi)) - std::log(double(lo))))));
        } else {
          next = lo + (hi - lo) / 2;
        }
        if (next >= hi - std::max(1, int32_t(hi * kCloseEnough))) break;
      }
    }
  }
  // How fast the error falls with more colours: the slope of log error over
  // log colours fitted to all the sample's runs, which span the range better
  // than the two nearest.
  double slope = kFlattest;
  if (points.size() >= 2) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [x, y] : points) {
      sx += x;
      sy += y;
      sxx += x * x;
      sxy += x * y;
    }
    const double m = double(points.size()), d = m * sxx - sx * sx;
    if (d > 0) slope = std::min(kFlattest, (m * sxy - sx * sy) / d);
  }

  // The sample only estimates: the whole image is run at that count, and
  // while it misses, at the count the slope predicts from the miss (a few
  // percent more, and at least one more).
  ColourChoice choice;
  for (int32_t colours = hi;;) {
    Trial t = RunAt(cd, colours, image, ctx);
    // Once two whole runs have missed, their own slope is the better guide.
    if (choice.colours > 0 && t.mean > 0 && choice.mean_de2000 > t.mean)
      slope =
          std::min(kFlattest, (std::log(t.mean) - std::log(choice.mean_de2000)) /
                                  (std::log(double(colours)) - std::log(double(choice.colours))));
    choice.colours = colours;
    choice.mean_de2000 = t.mean;
    choice.image = std::move(t.image);
    choice.lines = std::move(t.lines);
    choice.reached = t.mean <= cd.max_error;
    if (choice.reached || colours == cd.irosuu) return choice;
    const double predicted = colours * std::pow(cd.max_error / t.mean, 1 / slope) * kMargin;
    colours =
        int32_t(std::min<double>(cd.irosuu, std::max<double>(colours + 1, std::ceil(predicted))));
  }
}
