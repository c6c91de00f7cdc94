// What a run carries besides its image and settings: where its lines go,
// how many threads it may use, and whom it tells how far it has got.
#pragma once

#include <cstdint>

#include "common/console.h"

class LateRelease;

// The long stages that report progress.
enum class ProgressStage { cut, kmeans, diffusion };

struct RunContext {
  Console console;
  // Threads the stages may use; 1 runs everything on the calling thread.
  // No result depends on it.
  int threads = 1;
  // Called now and then with the work done of the total (boxes cut, k-means
  // iterations against their limit, rows diffused); returning false asks the
  // run to stop, which then ends by throwing RunCancelled.
  bool (*progress)(void* user, ProgressStage stage, int64_t done, int64_t total) = nullptr;
  void* progress_user = nullptr;
  // Where buffers that nothing reads again may go to be freed on other
  // threads (common/late_release.h); null frees them in place.
  LateRelease* release = nullptr;
};

// Thrown when the progress callback asked the run to stop.
struct RunCancelled {};

// Tells the progress callback, if any; throws RunCancelled when it asks to stop.
inline void ReportProgress(const RunContext& ctx, ProgressStage stage, int64_t done,
                           int64_t total) {
  if (ctx.progress && !ctx.progress(ctx.progress_user, stage, done, total)) throw RunCancelled{};
}
