// A run of the C library: checks the image and the memory it needs, runs it
// as the command line does and turns every way a run can end into a status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "common/context.h"

#include "common/run_end.h"
#include "lib/line_sink.h"
#include "lib/result.h"
#include "lib/settings.h"

// Never throws. On failure *result is null and *message holds the message,
// without its newline. channels is 3 (R, G, B) or 4 (R, G, B, A) bytes a
// pixel; an image of alpha 255 everywhere runs as an opaque one.
qv_status LibraryRun(const qv_settings& settings, const uint8_t* pixels, int32_t width,
                     int32_t height, size_t stride, qv_result** result, std::string* message,
                     int channels = 3);

// run(sink) with every way a run can end turned into a status, the lines
// printed so far given to the settings' log. Never throws; on failure
// *message holds the message, without its newline.
qv_status GuardedRun(const qv_settings& settings, std::string* message,
                     const std::function<qv_status(LineSink*)>& run);

// Everything about the image that can be known without reading a pixel:
// QV_OK, or the status with *message set. Rows hold `channels` bytes a pixel.
qv_status CheckGeometry(const uint8_t* pixels, int32_t width, int32_t height, size_t stride,
                        std::string* message, int channels = 3);

// The caller's progress callback, one call at a time whatever thread a stage
// reports from.
struct ProgressRelay {
  qv_progress_fn progress;
  void* user;
  std::mutex lock;
};

// Points ctx's progress reports at relay's callback; nothing when it has none.
void RelayProgress(ProgressRelay* relay, RunContext* ctx);

// The context of a library run: its lines to sink, its threads as cd says,
// its progress to the caller's callback through relay (which outlives it).
RunContext LibraryContext(const control_data& cd, LineSink* sink, ProgressRelay* relay);

// The library's refusal of a run of a width x height image with these
// settings that would not fit in memory beside `extra` bytes the caller
// needs first (a copy of the image): the message the run would end with, or
// empty when it fits. For a binding that copies an image before the run.
std::string RunMemoryRefusal(const qv_settings& settings, int32_t width, int32_t height,
                             uint64_t extra);

// The status of a run that ended (RunEnd) for this reason.
qv_status StatusOf(EndReason reason);
