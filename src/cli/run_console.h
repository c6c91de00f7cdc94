// The console of a command-line run: the standard streams, less what --quiet
// leaves out, with a progress line on standard error when it is a terminal.
// The progress line is erased before every other text and when the run ends,
// so a terminal shows the same lines as a captured stream holds.
#pragma once

#include <cstdint>
#include <mutex>

#include "common/console.h"
#include "common/context.h"

struct RunConsole {
  Console sink;               // where the texts go
  bool quiet = false;         // pass only errors and warnings
  bool draw_progress = false; // the progress callback draws at all
  double (*now)() = nullptr;  // seconds on a steady clock
  double start = 0;           // when the run began, on that clock

  // Drawing state, under the lock.
  std::mutex lock;
  bool shown = false; // a progress line is on the screen
  double drawn_at = -1;
  int drawn_stage = -1;
};

// Sets up *rc to print to the standard streams, drawing progress when standard
// error is a terminal, from now on.
void InitRunConsole(RunConsole* rc);

// The console that prints through *rc.
Console ConsoleOf(RunConsole* rc);

// The progress callback of RunContext; user is the RunConsole. Draws nothing
// until about a second after the start, then at most ten times a second (and
// at once on a change of stage). Never asks the run to stop.
bool DrawProgress(void* user, ProgressStage stage, int64_t done, int64_t total);

// Erases the progress line if one is shown.
void EndProgress(RunConsole* rc);

// True for a text --quiet lets through: an error or a warning.
bool IsDiagnostic(const char* text, size_t size);
