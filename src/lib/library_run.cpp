/*
 * Carries out the quantizing run of one image for the C interface and turns its outcome into a
 * status and a message. GuardedRun owns the LineSink and catches what a run throws. Inside it, Run
 * checks the geometry and then the memory, copies the pixels into planes, quantizes them and moves
 * the output and printed lines into a qv_result. That order matters: later size calculations rely
 * on the geometry check, and the large buffers are allocated only after the memory check. The
 * result pointer is set last, so a failed run leaves it null.
 */
#include "lib/library_run.h"

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "common/parallel.h"
#include "core/quantize_image.h"
#include "lib/line_sink.h"

namespace {

bool Relay(void* user, ProgressStage stage, int64_t done, int64_t total) {
  auto* relay = static_cast<ProgressRelay*>(user);
  // Stages may report from several threads; the lock is held through the callback itself, so the
  // caller's function need not be thread-safe. A callback that blocks therefore holds up other
  // reporting threads.
  std::lock_guard<std::mutex> hold(relay->lock);
  const qv_stage s = stage == ProgressStage::cut         ? QV_STAGE_CUT
                     : stage == ProgressStage::kmeans    ? QV_STAGE_KMEANS
                     : stage == ProgressStage::diffusion ? QV_STAGE_DIFFUSION
                                                         : QV_STAGE_PREPARE;
  // The callback says 0 to go on, while the quantizer expects true for that, so the sense is
  // turned round here.
  return relay->progress(relay->user, s, done, total) == 0;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  // Bounded by the buffer: a text longer than 255 characters is cut, not overrun.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

} // namespace

qv_status CheckGeometry(const uint8_t* pixels, int32_t width, int32_t height, size_t stride,
                        std::string* message, int channels) {
  if (width < 1 || height < 1) {
    *message = Format("quorvane: an image of %d x %d pixels: width and height must be at least 1",
                      width, height);
    return QV_ERROR_GEOMETRY;
  }
  // Computed in 64 bits so that a large width cannot overflow. Ten pixels of 3 bytes need 30, so a
  // stride of 30 or more passes and 29 is refused.
  const uint64_t row = uint64_t(width) * uint64_t(channels);
  if (stride < row) {
    *message = Format("quorvane: a stride of %zu bytes is shorter than a row of %d pixels (%llu)",
                      stride, width, (unsigned long long)row);
    return QV_ERROR_GEOMETRY;
  }
  // The quantizer numbers pixels with 32-bit integers.
  const int64_t n = int64_t(width) * height;
  // For example, 65536 x 32768 is 2147483648 pixels, one more than INT32_MAX, and is refused.
  if (n > INT32_MAX) {
    *message = Format("quorvane: an image of %d x %d pixels has more than %d pixels", width, height,
                      INT32_MAX);
    return QV_ERROR_GEOMETRY;
  }
  // The rows must lie in the address space after pixels: no buffer reaches
  // beyond its end.
  size_t extent = 0;
  uintptr_t last = 0;
  // The last row counts only its own bytes, since no padding need follow it: 4 rows of 10 RGB
  // pixels with a stride of 32 span 3 * 32 + 30 = 126 bytes. Each step is checked for overflow,
  // and the final sum also takes in the address of pixels, which is null when only the size is
  // being checked.
  if (__builtin_mul_overflow(stride, size_t(height - 1), &extent) ||
      __builtin_add_overflow(extent, size_t(row), &extent) || extent > size_t(PTRDIFF_MAX) ||
      __builtin_add_overflow(reinterpret_cast<uintptr_t>(pixels), extent, &last)) {
    *message = Format("quorvane: %d rows of %zu bytes do not fit in memory", height, stride);
    return QV_ERROR_GEOMETRY;
  }
  return QV_OK;
}

namespace {

// For the last resort, where even the message may not fit in memory.
void SetMessage(std::string* message, const char* text) noexcept {
  // Assigning the text may itself allocate and throw; the message is then left empty, and the
  // status alone tells the caller what happened.
  try {
    *message = text;
  } catch (...) {
    message->clear();
  }
}

} // namespace

qv_status StatusOf(EndReason reason) {
  switch (reason) {
    case EndReason::solver: return QV_ERROR_SOLVER;
    case EndReason::non_finite: return QV_ERROR_NON_FINITE;
    case EndReason::out_of_range: return QV_ERROR_OUT_OF_RANGE;
    case EndReason::other: break;
  }
  // Reached for EndReason::other and for a value not listed above.
  return QV_ERROR_INTERNAL;
}

namespace {

std::unique_ptr<qv_result> MakeResult(int32_t width, int32_t height, const control_data& cd,
                                      QuantizedImage* q, LineSink* sink) {
  auto result = std::make_unique<qv_result>();
  result->width = width;
  result->height = height;
  result->palette_size = cd.irosuu;
  result->palette.resize(size_t(cd.irosuu) * 3);
  result->rgba.resize(size_t(cd.irosuu) * 4);
  // An empty palA marks an opaque run; every RGBA entry then gets alpha 255, so the two palettes
  // always agree.
  result->alpha = !q->palA.empty();
  for (int32_t k = 0; k < cd.irosuu; ++k) {
    result->palette[3 * size_t(k)] = q->palR[k];
    result->palette[3 * size_t(k) + 1] = q->palG[k];
    result->palette[3 * size_t(k) + 2] = q->palB[k];
    const uint8_t entry[4] = {q->palR[k], q->palG[k], q->palB[k],
                              result->alpha ? q->palA[k] : uint8_t(255)};
    std::memcpy(&result->rgba[4 * size_t(k)], entry, 4);
  }
  const size_t n = size_t(width) * size_t(height);
  // Indices are below the palette size, so up to 256 colours each fits a byte and the narrowing
  // loses nothing.
  if (cd.irosuu <= 256) {
    result->indices8.resize(n);
    for (size_t i = 0; i < n; ++i) result->indices8[i] = uint8_t(q->index[i]);
  } else {
    result->indices16.resize(n);
    for (size_t i = 0; i < n; ++i) result->indices16[i] = uint16_t(q->index[i]);
  }
  // The 32-bit indices have been copied, so they are freed before the rest of the result is put
  // together.
  q->index.reset();
  // Swapping moves the lines without a copy and leaves the sink without them, so this has to come
  // after FlushLines.
  result->text.swap(sink->text);
  result->starts.swap(sink->starts);
  result->streams.swap(sink->streams);
  std::memcpy(result->times[QV_TIME_START], q->startText, kTimeTextSize);
  std::memcpy(result->times[QV_TIME_END], q->endText, kTimeTextSize);
  std::memcpy(result->times[QV_TIME_KMEANS_START], q->kmStart, kTimeTextSize);
  std::memcpy(result->times[QV_TIME_KMEANS_END], q->kmEnd, kTimeTextSize);
  return result;
}

qv_status Run(const qv_settings& settings, const uint8_t* pixels, int32_t width, int32_t height,
              size_t stride, int channels, LineSink* sink, qv_result** result,
              std::string* message) {
  const qv_status geometry = CheckGeometry(pixels, width, height, stride, message, channels);
  if (geometry != QV_OK) return geometry;
  const control_data cd = RunSettings(settings);
  // The run's planes go back before the cut unless the image may have alpha.
  const std::string refusal = MemoryRefusal(width, height, cd, channels == 4);
  // An empty refusal means that the run fits. The test stands before the planes are allocated, so
  // an oversized run ends with this message and not part way through an allocation.
  if (!refusal.empty()) {
    *message = "quorvane: " + refusal;
    return QV_ERROR_NO_MEMORY;
  }

  // ctx keeps a pointer to relay, so relay must live until QuantizeImage has returned.
  ProgressRelay relay{settings.progress, settings.progress_user, {}};
  RunContext ctx = LibraryContext(cd, sink, &relay);

  // The quantizer works on planes, and changes them in place.
  const size_t n = size_t(width) * size_t(height);
  std::vector<uint8_t> R(n), G(n), B(n), A(channels == 4 ? n : 0);
  bool seeThrough = false;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* p = pixels + size_t(y) * stride;
    const size_t row = size_t(y) * size_t(width);
    for (int32_t x = 0; x < width; ++x, p += channels) {
      R[row + x] = p[0];
      G[row + x] = p[1];
      B[row + x] = p[2];
      // Stores the alpha and notes whether any pixel is not fully opaque. If all are 255 the alpha
      // plane is withheld below, and the image runs as an opaque one.
      if (channels == 4) seeThrough |= (A[row + x] = p[3]) != 255;
    }
  }
  QuantizedImage q;
  // The planes are the run's own copy: they go once the quantizer is done with them.
  ImagePlanes planes{width, height, R.data(), G.data(), B.data(), seeThrough ? A.data() : nullptr};
  planes.release = [&R, &G, &B] {
    // Swapping with an empty vector gives the memory back, which clear() would not. The plane
    // pointers are dead afterwards, so the quantizer may call this only when it has finished with
    // them.
    std::vector<uint8_t>().swap(R);
    std::vector<uint8_t>().swap(G);
    std::vector<uint8_t>().swap(B);
  };
  QuantizeImage(cd, planes, &q, ctx);
  // Completes a line still waiting for its newline, so that it is part of the result made next.
  FlushLines(sink);
  *result = MakeResult(width, height, cd, &q, sink).release();
  return QV_OK;
}

} // namespace

std::string RunMemoryRefusal(const qv_settings& settings, int32_t width, int32_t height,
                             uint64_t extra) {
  // The check of qv_run, whose copy of the planes goes back before the cut.
  const std::string refusal = MemoryRefusal(width, height, RunSettings(settings), false, extra);
  return refusal.empty() ? refusal : "quorvane: " + refusal;
}

RunContext LibraryContext(const control_data& cd, LineSink* sink, ProgressRelay* relay) {
  RunContext ctx;
  ctx.console = ConsoleOf(sink);
  ctx.threads = ResolveThreads(cd.threads);
  RelayProgress(relay, &ctx);
  return ctx;
}

void RelayProgress(ProgressRelay* relay, RunContext* ctx) {
  // Without a callback ctx keeps its own default, so no stage takes the relay's lock.
  if (!relay->progress) return;
  ctx->progress = Relay;
  ctx->progress_user = relay;
}

qv_status GuardedRun(const qv_settings& settings, std::string* message,
                     const std::function<qv_status(LineSink*)>& run) {
  try {
    // The sink sits outside the inner try so that the handlers can still flush it and read
    // last_error.
    LineSink sink;
    sink.log = settings.log;
    sink.log_user = settings.log_user;
    qv_status status = QV_ERROR_INTERNAL;
    try {
      // A status that run returns itself, such as a refused geometry, passes straight through with
      // the message that run has set.
      return run(&sink);
    } catch (const RunEnd& end) {
      // The stage has printed its message.
      FlushLines(&sink);
      *message = sink.last_error;
      status = StatusOf(end.reason);
    } catch (const RunCancelled&) {
      FlushLines(&sink);
      *message = "quorvane: the run was cancelled by its progress callback";
      status = QV_ERROR_CANCELLED;
    } catch (const std::bad_alloc&) {
      status = QV_ERROR_NO_MEMORY;
    } catch (const std::length_error&) { // a buffer larger than can ever be allocated
      status = QV_ERROR_NO_MEMORY;
    }
    if (status == QV_ERROR_NO_MEMORY) {
      // As the command line reports it.
      *message = "quorvane: out of memory";
      // Printed through the sink as well, so that the caller's log callback sees the failure and
      // not only *message.
      Print(ConsoleOf(&sink), Channel::err, "%s\n", message->c_str());
      FlushLines(&sink);
    }
    return status;
  } catch (const std::bad_alloc&) {
    // Catches an allocation that fails outside the inner try or inside one of its handlers, such
    // as while a message is being copied. SetMessage cannot throw, so nothing escapes from here.
    SetMessage(message, "quorvane: out of memory");
    return QV_ERROR_NO_MEMORY;
  } catch (...) {
    // Any exception the inner handlers do not name ends here, without its own text.
    SetMessage(message, "quorvane: an unexpected failure inside the library");
    return QV_ERROR_INTERNAL;
  }
}

qv_status LibraryRun(const qv_settings& settings, const uint8_t* pixels, int32_t width,
                     int32_t height, size_t stride, qv_result** result, std::string* message,
                     int channels) {
  *result = nullptr;
  return GuardedRun(settings, message, [&](LineSink* sink) {
    return Run(settings, pixels, width, height, stride, channels, sink, result, message);
  });
}
