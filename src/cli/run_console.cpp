/*
 * Prints a run's texts through one sink while keeping a single progress line on standard error.
 * InitRunConsole sets the sink, clock and start time first; the Console from ConsoleOf then leads
 * every write back to WriteThrough, which filters it, erases the progress line and passes the text
 * on. DrawProgress rewrites that line in place, and EndProgress removes it. One lock covers the
 * drawing state and the sink writes, so texts and progress from several threads do not mix.
 */
#include "cli/run_console.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr double kQuietStart = 1.0; // runs shorter than this show no progress
constexpr double kRedrawGap = 0.1;  // seconds between two drawings of one stage
const char kErase[] = "\r\033[K";

double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The caller holds rc->lock, which is not recursive, so locking here would deadlock. The sink
// needs no null test, as shown is set only after a write through it.
void EraseLocked(RunConsole* rc) {
  if (!rc->shown) return;
  rc->sink.write(rc->sink.user, Channel::err, kErase, sizeof kErase - 1);
  rc->shown = false;
}

void WriteThrough(void* user, Channel channel, const char* text, size_t size) {
  auto* rc = static_cast<RunConsole*>(user);
  if (rc->quiet && !IsDiagnostic(text, size)) return;
  std::lock_guard<std::mutex> hold(rc->lock);
  EraseLocked(rc);
  if (rc->sink.write) rc->sink.write(rc->sink.user, channel, text, size);
}

// Rounds down, so 2 of 3 gives 66; a zero total counts as finished instead of dividing by zero.
int Percent(int64_t done, int64_t total) { return total > 0 ? int(done * 100 / total) : 100; }

} // namespace

bool IsDiagnostic(const char* text, size_t size) {
  const std::string_view t(text, size);
  // Every message of the program starts with its name, except the two the
  // original program printed. A note tells, it does not warn.
  if (t.starts_with("quorvane: note: ")) return false;
  // The last two must match whole, newline included, so they pass only when written in one piece.
  return t.starts_with("quorvane: ") || t == "InputFileSizeError!!!\n" ||
         t == "Jacobi syuusoku simasen!!\n";
}

void InitRunConsole(RunConsole* rc) {
  rc->sink = StdioConsole();
  rc->now = SteadySeconds;
  rc->start = rc->now();
  rc->draw_progress = isatty(STDERR_FILENO) == 1;
}

Console ConsoleOf(RunConsole* rc) {
  Console c;
  c.write = WriteThrough;
  c.user = rc;
  return c;
}

bool DrawProgress(void* user, ProgressStage stage, int64_t done, int64_t total) {
  auto* rc = static_cast<RunConsole*>(user);
  // The steps before the cut are short: nothing to show.
  if (stage == ProgressStage::prepare) return true;
  if (!rc->draw_progress || rc->quiet || !rc->sink.write) return true;
  const double t = rc->now();
  if (t - rc->start < kQuietStart) return true;
  std::lock_guard<std::mutex> hold(rc->lock);
  // t was read before the lock, so another thread may have drawn later than t; the negative
  // difference then skips this drawing too.
  if (int(stage) == rc->drawn_stage && t - rc->drawn_at < kRedrawGap) return true;
  char line[128];
  switch (stage) {
    case ProgressStage::cut:
      std::snprintf(line, sizeof line, "%squorvane: cutting boxes: %lld of %lld (%d%%)\033[K", "\r",
                    (long long)done, (long long)total, Percent(done, total));
      break;
    case ProgressStage::kmeans:
      std::snprintf(line, sizeof line, "%squorvane: k-means: iteration %lld of at most %lld\033[K",
                    "\r", (long long)done, (long long)total);
      break;
    case ProgressStage::diffusion:
      std::snprintf(line, sizeof line, "%squorvane: diffusion: %d%% (row %lld of %lld)\033[K", "\r",
                    Percent(done, total), (long long)done, (long long)total);
      break;
    case ProgressStage::prepare: return true;
  }
  rc->sink.write(rc->sink.user, Channel::err, line, std::strlen(line));
  rc->shown = true;
  rc->drawn_at = t;
  rc->drawn_stage = int(stage);
  return true;
}

void EndProgress(RunConsole* rc) {
  std::lock_guard<std::mutex> hold(rc->lock);
  EraseLocked(rc);
}
