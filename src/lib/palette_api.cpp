// The C interface of given and shared palettes: qv_remap and qv_run_shared,
// through the palette frames, with qv_run's checks and statuses.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "common/parallel.h"
#include "core/palette_frame.h"
#include "lib/library_run.h"
#include "lib/line_sink.h"
#include "lib/result.h"
#include "quorvane/quorvane.h"

namespace {

void GiveMessage(char** out, const std::string& text) {
  if (!out) return;
  *out = static_cast<char*>(std::malloc(text.size() + 1));
  // The copy includes the NUL; if malloc fails, *out stays null and only the status reaches the
  // caller.
  if (*out) std::memcpy(*out, text.c_str(), text.size() + 1);
}

// The caller's images one after another, as planes.
struct Planes {
  std::vector<uint8_t> R, G, B;
  // Holds raw pointers to the three vectors, which RunSet fills in once all images have been
  // added.
  ImageSet set;
};

// Appends one image behind those already there. After a 4 x 3 image, the next one starts at index
// 12; RunSet later walks the indices with the same offsets. The image must have passed
// CheckGeometry, as its size and stride are used unchecked.
void AddImage(const qv_image& image, Planes* planes) {
  const size_t at = planes->R.size();
  const size_t n = size_t(image.width) * size_t(image.height);
  planes->R.resize(at + n);
  planes->G.resize(at + n);
  planes->B.resize(at + n);
  for (int32_t y = 0; y < image.height; ++y) {
    // Rows are found through the stride, so padding at the end of a source row is skipped and the
    // planes come out packed.
    const uint8_t* p = image.pixels + size_t(y) * image.stride;
    const size_t row = at + size_t(y) * size_t(image.width);
    for (int32_t x = 0; x < image.width; ++x, p += 3) {
      planes->R[row + size_t(x)] = p[0];
      planes->G[row + size_t(x)] = p[1];
      planes->B[row + size_t(x)] = p[2];
    }
  }
  planes->set.hsize.push_back(image.width);
  planes->set.vsize.push_back(image.height);
}

// The result of one image of the set: the palette, its indices from `at`,
// the run's lines and times.
std::unique_ptr<qv_result> MakeResult(const qv_image& image, const UsedPalette& used,
                                      const int32_t* index, const LineSink& sink,
                                      const QuantizedImage& times) {
  auto result = std::make_unique<qv_result>();
  result->width = image.width;
  result->height = image.height;
  result->palette_size = int32_t(used.R.size());
  for (size_t k = 0; k < used.R.size(); ++k) {
    result->palette.push_back(used.R[k]);
    result->palette.push_back(used.G[k]);
    result->palette.push_back(used.B[k]);
  }
  const size_t n = size_t(image.width) * size_t(image.height);
  // The same split as in the result accessors: up to 256 colours in bytes, more in 16 bits. assign
  // narrows each 32-bit index as it copies.
  if (result->palette_size <= 256)
    result->indices8.assign(index, index + n);
  else
    result->indices16.assign(index, index + n);
  // Copied and not swapped, because every image of the set gets the same lines from the one sink.
  result->text = sink.text;
  result->starts = sink.starts;
  result->streams = sink.streams;
  std::memcpy(result->times[QV_TIME_START], times.startText, kTimeTextSize);
  std::memcpy(result->times[QV_TIME_END], times.endText, kTimeTextSize);
  std::memcpy(result->times[QV_TIME_KMEANS_START], times.kmStart, kTimeTextSize);
  std::memcpy(result->times[QV_TIME_KMEANS_END], times.kmEnd, kTimeTextSize);
  return result;
}

// Checks the images and the memory, runs the frame on them and makes one
// result an image. Throws as the frames do.
qv_status RunSet(const qv_settings& settings, const qv_image* images, size_t count,
                 const GivenColours& given, LineSink* sink, qv_result** results,
                 std::string* message) {
  int64_t total = 0;
  // Starting at 1 keeps the division below from ever having a zero divisor.
  int32_t widest = 1;
  for (size_t i = 0; i < count; ++i) {
    const qv_image& image = images[i];
    if (!image.pixels) {
      *message = "quorvane: a null handle or argument";
      return QV_ERROR_NULL_ARGUMENT;
    }
    const qv_status geometry =
        CheckGeometry(image.pixels, image.width, image.height, image.stride, message);
    if (geometry != QV_OK) return geometry;
    // Each image alone is within INT32_MAX pixels, but their sum need not be, so it is gathered in
    // 64 bits and tested after the loop.
    total += int64_t(image.width) * image.height;
    widest = std::max(widest, image.width);
  }
  if (total > INT32_MAX) {
    *message = "quorvane: the images have more than 2147483647 pixels together";
    return QV_ERROR_GEOMETRY;
  }
  const control_data cd = RunSettings(settings);
  // The set is estimated as a single image, as wide as its widest member, with the height rounded
  // up to hold every pixel. Images of 4 x 3 and 2 x 5 have 22 pixels and count as 4 x 6. The
  // height cannot exceed total, which the test above keeps within 32 bits.
  const std::string refusal = MemoryRefusal(widest, int32_t((total + widest - 1) / widest), cd);
  if (!refusal.empty()) {
    *message = "quorvane: " + refusal;
    return QV_ERROR_NO_MEMORY;
  }
  ProgressRelay relay{settings.progress, settings.progress_user, {}};
  RunContext ctx = LibraryContext(cd, sink, &relay);

  Planes planes;
  for (size_t i = 0; i < count; ++i) AddImage(images[i], &planes);
  // Taken only now: each AddImage may make the vectors grow and move, which would leave earlier
  // pointers dangling.
  planes.set.R = planes.R.data();
  planes.set.G = planes.G.data();
  planes.set.B = planes.B.data();
  // One index for each pixel of the whole set, in the order in which the images were added.
  std::vector<int32_t> index(static_cast<size_t>(total));
  UsedPalette used;
  QuantizedImage times;
  QuantizeSet(cd, planes.set, given, GivenColours{}, index.data(), &used, &times, ctx);
  // Must come before the results are made, as each copies the sink's lines at that moment.
  FlushLines(sink);
  // All results are built under ownership before any is handed over. If the third of five fails to
  // allocate, the first two are freed and the caller's array still holds only nulls.
  std::vector<std::unique_ptr<qv_result>> made;
  size_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    made.push_back(MakeResult(images[i], used, index.data() + at, *sink, times));
    at += size_t(images[i].width) * size_t(images[i].height);
  }
  // Nothing in this loop can throw, so the caller receives either every result or none.
  for (size_t i = 0; i < count; ++i) results[i] = made[i].release();
  return QV_OK;
}

// RunSet with every way a run can end turned into a status, as qv_run does.
qv_status GuardedRunSet(const qv_settings& settings, const qv_image* images, size_t count,
                        const GivenColours& given, qv_result** results, std::string* message) {
  // The lambda captures by reference, which is enough because GuardedRun calls it before
  // returning.
  return GuardedRun(settings, message, [&](LineSink* sink) {
    return RunSet(settings, images, count, given, sink, results, message);
  });
}

} // namespace

extern "C" {

qv_status qv_remap(const qv_settings* settings, const uint8_t* pixels, int32_t width,
                   int32_t height, size_t stride, const uint8_t* palette, int32_t colors,
                   qv_result** result, char** message) {
  if (message) *message = nullptr;
  // Cleared ahead of the checks, so a refused call leaves null and not whatever the caller's
  // variable held.
  if (result) *result = nullptr;
  if (!settings || !pixels || !palette || !result) {
    GiveMessage(message, "quorvane: a null handle or argument");
    return QV_ERROR_NULL_ARGUMENT;
  }
  // Checked before the palette is touched, since the loop below reads 3 * colors bytes from it.
  // The upper bound also keeps each index within the 16 bits of indices16.
  if (colors < 1 || colors > 32767) {
    GiveMessage(message, "quorvane: a palette of " + std::to_string(colors) +
                             " colours: it must have 1 to 32767");
    return QV_ERROR_OUT_OF_RANGE;
  }
  std::string text;
  // Holds if copying the palette throws before the run has begun; otherwise the run's own status
  // replaces it.
  qv_status status = QV_ERROR_NO_MEMORY;
  try {
    GivenColours given;
    for (int32_t k = 0; k < colors; ++k) {
      given.R.push_back(palette[3 * size_t(k)]);
      given.G.push_back(palette[3 * size_t(k) + 1]);
      given.B.push_back(palette[3 * size_t(k) + 2]);
    }
    // A single image is run as a set of one, so width, height and stride get their checks in
    // RunSet.
    const qv_image image{pixels, width, height, stride};
    status = GuardedRunSet(*settings, &image, 1, given, result, &text);
  } catch (...) {
    text = "quorvane: out of memory";
  }
  if (status != QV_OK) GiveMessage(message, text);
  return status;
}

qv_status qv_run_shared(const qv_settings* settings, const qv_image* images, size_t count,
                        qv_result** results, char** message) {
  if (message) *message = nullptr;
  // Every slot is nulled before anything can fail, so the caller may free the whole array whatever
  // status comes back.
  if (results)
    for (size_t i = 0; i < count; ++i) results[i] = nullptr;
  // An empty set counts as a missing argument; RunSet therefore has at least one image.
  if (!settings || !images || !results || count == 0) {
    GiveMessage(message, "quorvane: a null handle or argument");
    return QV_ERROR_NULL_ARGUMENT;
  }
  std::string text;
  // No colours are given here, in contrast to qv_remap, and every image's result carries the one
  // palette that the set ends up using.
  const qv_status status = GuardedRunSet(*settings, images, count, GivenColours{}, results, &text);
  if (status != QV_OK) GiveMessage(message, text);
  return status;
}

} // extern "C"
