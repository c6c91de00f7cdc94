#include "cli/colour_search.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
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
// The flattest and steepest fall of log error over log colours that a
// prediction takes from runs, and the fall assumed where runs do not
// measure it (about that of photographs).
constexpr double kFlattest = -0.05;
constexpr double kSteepest = -2.0;
constexpr double kTypical = -0.4;
// How much easier than the image its sample is taken to be before a whole
// run has measured it (photographs: 1.1 to 1.25 at 20 to 200 colours).
constexpr double kShare = 1.15;
// The sample's search stops when its counts that miss and reach the figure
// are a tenth of the larger apart: the whole image decides the rest.
constexpr int32_t kSampleNear = 10;
// How much worse the image is without k-means than with it (photographs:
// 0.99 to 1.05), and how many counts it runs without (from the sample's
// count) to place the first whole run: its error is close to the image's,
// where the sample's share differs from image to image by a tenth, and it
// costs a fifth to a quarter of a run.
constexpr double kProxyShare = 1.02;
constexpr int32_t kProxyRuns = 1;
// It runs only where k-means is a large part of a run: where the sample's
// k-means took at least this many iterations (photographs: 16 to 30;
// screens and charts: 4 to 8, where k-means moves little and costs little).
constexpr int kProxyIterations = 12;
// A whole run with no other on the far side of the figure moves the next
// count by at most this factor: the error of a graphic falls steeply and
// unevenly over few colours.
constexpr double kMaxJump = 1.5;
// Runs within this share of a count, spanning at least kSlopeSpan, measure
// the slope there: wide enough that the ups and downs from count to count
// (a few tenths of a percent of the error) do not decide it.
constexpr double kSlopeWindow = 0.4;
constexpr double kSlopeSpan = 0.1;
// Two whole runs at least this share apart give their own slope.
constexpr double kWholeSpan = 0.04;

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

  // The k-means iterations the run printed ("%d iter" lines, the count
  // repeated at the end); 0 without k-means.
  int Iterations() const {
    int iterations = 0;
    for (const auto& [channel, text] : lines) {
      int k = 0;
      char end = 0;
      if (channel == Channel::err && std::sscanf(text.c_str(), "%d iter%c", &k, &end) == 2 &&
          end == '\n')
        iterations = std::max(iterations, k);
    }
    return iterations;
  }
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

// The log-log line through (x0, e0) and (x1, e1), or of the given slope
// through (x0, e0) when e1 is not known: the count at which it meets the
// figure, rounded up to the first count predicted to reach it.
int32_t Predict(double x0, double e0, double x1, double e1, double slope, double figure) {
  if (e1 > 0 && e0 > 0 && e0 != e1 && x0 != x1)
    slope = (std::log(e1) - std::log(e0)) / (std::log(x1) - std::log(x0));
  if (!(e0 > 0) || !(slope < 0)) return int32_t(x0);
  const double x = x0 * std::pow(figure / e0, 1 / slope);
  return int32_t(std::clamp(std::ceil(x - 1e-9), 1.0, double(INT32_MAX)));
}

// The runs of one kind (on the sample, or on the whole image without
// k-means), by count, so that no count runs twice.
struct Runs {
  const control_data& cd;
  const RunContext& ctx;
  Planes planes; // the sample; empty: the image itself
  ImagePlanes image;
  std::map<int32_t, double> means;
  int iterations = 0; // those of the last run

  double At(int32_t colours) {
    const auto found = means.find(colours);
    if (found != means.end()) return found->second;
    const Trial t = RunAt(cd, colours, planes.R.empty() ? image : planes.view(), ctx);
    iterations = t.Iterations();
    return means[colours] = t.mean;
  }

  // The least-squares slope of log error over log count of the runs near c,
  // when they span enough counts; else 0.
  double SlopeNear(int32_t c) const {
    double sx = 0, sy = 0, sxx = 0, sxy = 0, low = INT32_MAX, high = 0;
    int count = 0;
    for (const auto& [k, mean] : means) {
      if (!(mean > 0) || std::abs(std::log(double(k) / c)) > kSlopeWindow) continue;
      const double x = std::log(double(k)), y = std::log(mean);
      sx += x;
      sy += y;
      sxx += x * x;
      sxy += x * y;
      low = std::min(low, double(k));
      high = std::max(high, double(k));
      ++count;
    }
    if (count < 2 || high < (1 + kSlopeSpan) * low) return 0;
    const double d = count * sxx - sx * sx;
    const double slope = d > 0 ? (count * sxy - sx * sy) / d : 0;
    return slope < kFlattest ? slope : 0;
  }

  // The line through the two runs nearest below (down = true) or above c.
  double SlopeBeside(int32_t c, bool down) const {
    auto at = means.find(c);
    if (at == means.end()) return kTypical;
    auto other = at;
    if (down) {
      if (other == means.begin()) return kTypical;
      --other;
    } else if (++other == means.end()) {
      return kTypical;
    }
    if (!(at->second > 0 && other->second > 0) || at->second == other->second) return kTypical;
    return std::min(kFlattest, (std::log(other->second) - std::log(at->second)) /
                                   (std::log(double(other->first)) - std::log(double(c))));
  }

  // The fewest count up to most whose runs reach the figure, taking the
  // error to fall with the count: the nearest counts known to miss (lo) and
  // to reach it (hi) are narrowed, each run at the count the log-log line
  // through them predicts, to a tenth of hi, and the line's count between
  // them is taken; at most budget new counts are run, the first at start
  // when no count has run. most is taken to reach it untried: its run is the
  // dearest, and the whole image decides.
  int32_t Boundary(double figure, int32_t most, int32_t budget, int32_t start = 0) {
    int32_t lo = 1, hi = most;
    for (const auto& [c, mean] : means)
      if (mean <= figure) {
        hi = std::min(hi, c);
        break;
      }
    for (const auto& [c, mean] : means)
      if (c < hi && mean > figure) lo = c;
    const auto guess = [&] {
      const auto l = means.find(lo), h = means.find(hi);
      if (l != means.end() && h != means.end())
        return Predict(lo, l->second, hi, h->second, kFlattest, figure);
      if (l != means.end()) return Predict(lo, l->second, 0, 0, SlopeBeside(lo, true), figure);
      if (h != means.end()) return Predict(hi, h->second, 0, 0, SlopeBeside(hi, false), figure);
      return start > 0 ? start : int32_t(std::lround(std::sqrt(double(lo + 1) * hi)));
    };
    for (int32_t runs = 0; hi - lo > std::max(1, hi / kSampleNear) && runs < budget; ++runs) {
      const int32_t next = std::clamp(guess(), lo + 1, hi - 1);
      if (At(next) <= figure)
        hi = next;
      else
        lo = next;
    }
    return hi - lo > 1 ? std::clamp(guess(), lo + 1, hi) : hi;
  }
};

} // namespace

uint64_t ColourSearchBytes(int32_t w, int32_t h) {
  return uint64_t(w) * uint64_t(h) * (4 + sizeof(int32_t));
}

ColourChoice ChooseColours(const control_data& cd, const ImagePlanes& image,
                           const RunContext& ctx) {
  const int64_t n = int64_t(image.hsize) * image.vsize;
  const int32_t stride = int32_t(
      std::clamp<int64_t>(std::lround(std::sqrt(double(n) / kSamplePixels)), 1, kMaxStride));
  // A large image is searched on its sample first, for the figure scaled by
  // how much easier than the image a sample usually is. An image small
  // enough is searched whole from the start.
  std::optional<Runs> sample;
  if (stride > 1) sample.emplace(Runs{cd, ctx, SampleOf(image, stride), image, {}});
  // With k-means, the whole image without it then places the first whole
  // run: its error is within a few percent of the image's, where the
  // sample's share differs from image to image by a tenth. Where the
  // sample's k-means settles in a few iterations, k-means costs little and
  // the run without it would cost as much as a whole run.
  control_data plain = cd;
  plain.kmon = 0;
  std::optional<Runs> proxy;

  // Whole runs narrow the counts known to miss (lo, 1 to begin with: no
  // fewer can be asked for) and to reach the figure (hi, the run kept) until
  // they are neighbours. So the count chosen reaches the figure and one fewer
  // does not: taking the error to fall with the count, the fewest of all.
  ColourChoice choice; // the run at hi, once one has reached the figure
  int32_t lo = 1, hi = 0;
  double loMean = 0;
  int32_t last = 0, lastSide = 0, sameSide = 0, prev = 0;
  double lastMean = 0, prevMean = 0;
  int32_t colours = sample ? sample->Boundary(cd.max_error / kShare, cd.irosuu, INT32_MAX)
                           : int32_t(std::lround(std::sqrt(2.0 * cd.irosuu)));
  colours = std::clamp(colours, 2, cd.irosuu);
  if (cd.kmon == 1 && sample && sample->iterations >= kProxyIterations)
    proxy.emplace(Runs{plain, ctx, {}, image, {}});
  if (proxy)
    colours = std::clamp(
        proxy->Boundary(cd.max_error * kProxyShare, cd.irosuu, kProxyRuns, colours), 2, cd.irosuu);
  for (;;) {
    Trial t = RunAt(cd, colours, image, ctx);
    const int32_t side = t.mean <= cd.max_error ? 1 : -1;
    sameSide = side == lastSide ? sameSide + 1 : 0;
    lastSide = side;
    prev = last;
    prevMean = lastMean;
    last = colours;
    lastMean = t.mean;
    if (side > 0) {
      hi = colours;
      choice.reached = true;
      choice.colours = colours;
      choice.mean_de2000 = t.mean;
      choice.image = std::move(t.image);
      choice.lines = std::move(t.lines);
    } else {
      lo = colours;
      loMean = t.mean;
      if (colours == cd.irosuu) {
        choice.colours = colours;
        choice.mean_de2000 = t.mean;
        return choice; // not reached
      }
    }
    if (hi > 0 && hi - lo <= 1) return choice;
    const int32_t top = hi > 0 ? hi - 1 : cd.irosuu;
    int32_t next;
    if (sameSide >= 2) {
      // The guesses keep landing on one side: halve the range between two
      // runs, or else step a quarter further than the last step.
      const int32_t step = std::max(1, std::abs(last - prev) * 5 / 4);
      next = hi > 0 && loMean > 0 ? lo + (hi - lo) / 2 : side > 0 ? last - step : last + step;
    } else if (hi > 0 && loMean > 0) {
      // Between two whole runs, their own line is the better guide.
      next = Predict(lo, loMean, hi, choice.mean_de2000, kTypical, cd.max_error);
    } else {
      // Only one side of the figure measured: two whole runs far enough
      // apart give their own line, else the runs without k-means or the
      // sample near the count give the slope. The next count is aimed at
      // the other side (from a count that reaches the figure, the last one
      // predicted to miss it), where the bracket closes, and within reach.
      double slope = 0;
      if (prev > 0 && std::abs(std::log(double(prev) / last)) >= kWholeSpan &&
          prevMean != lastMean && prevMean > 0 && lastMean > 0)
        slope = (std::log(prevMean) - std::log(lastMean)) /
                (std::log(double(prev)) - std::log(double(last)));
      if (!(slope < kFlattest) && proxy) slope = proxy->SlopeNear(colours);
      if (!(slope < kFlattest) && sample) slope = sample->SlopeNear(colours);
      slope = slope < kFlattest ? std::max(slope, kSteepest) : kTypical;
      next = Predict(last, lastMean, 0, 0, slope, cd.max_error) - (side > 0 ? 1 : 0);
      next = int32_t(
          std::clamp(double(next), std::floor(last / kMaxJump), std::ceil(last * kMaxJump)));
    }
    colours = std::clamp(next, lo + 1, top);
  }
}
