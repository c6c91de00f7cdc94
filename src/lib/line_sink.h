// The console of a library run: texts are gathered into whole lines, each
// kept for the result and handed to the caller's log callback as soon as it
// is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/console.h"
#include "quorvane/quorvane.h"

struct LineSink {
  qv_log_fn log = nullptr;
  void* log_user = nullptr;

  std::mutex lock; // stages may print from more than one thread
  // Every complete line, each followed by a NUL; line k starts at starts[k].
  std::string text;
  std::vector<size_t> starts;
  std::vector<uint8_t> streams; // a qv_stream per line
  std::string pending;          // a line not yet ended by a newline
  Channel pending_channel = Channel::out;
  std::string last_error; // the latest line on the error channel, newline removed
};

// The console that prints into *sink.
Console ConsoleOf(LineSink* sink);

// Ends a line left without its newline (a run that stopped part way).
void FlushLines(LineSink* sink);
