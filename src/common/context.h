// What a run carries besides its image and settings: where its lines go,
// how many threads it may use, and whom it tells how far it has got.
#pragma once

#include <cstdint>

#include "common/console.h"

class LateRelease;

// The long stages that report progress. `prepare` covers the steps before
// the cut (colour numbering, edges, the cut's layout): it counts the steps
// done of kPrepareSteps and is reported again within a long step, so that a
// run can be stopped early too.
enum class ProgressStage { cut, kmeans, diffusion, prepare };
constexpr int64_t kPrepareSteps = 3;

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

// A point where a run may be stopped before the cut, `done` steps of
// kPrepareSteps in.
inline void PrepareProgress(const RunContext& ctx, int64_t done) {
  ReportProgress(ctx, ProgressStage::prepare, done, kPrepareSteps);
}
