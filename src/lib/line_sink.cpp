/*
 * Joins console text that arrives in pieces into whole lines, stores them and passes them to the
 * log callback. Write and FlushLines take the sink's lock; the helpers below them rely on it, so
 * the callback runs with the lock held.
 */
#include "lib/line_sink.h"

#include <cstring>

namespace {

void EmitLine(LineSink* sink, Channel channel, const std::string& line) {
  // Taken before the append: after "ab\n" and its NUL, the next line starts at 4.
  sink->starts.push_back(sink->text.size());
  sink->streams.push_back(channel == Channel::out ? QV_STREAM_OUT : QV_STREAM_ERR);
  sink->text.append(line);
  sink->text.push_back('\0');
  if (channel == Channel::err) {
    sink->last_error = line;
    if (!sink->last_error.empty() && sink->last_error.back() == '\n') sink->last_error.pop_back();
  }
  if (sink->log)
    sink->log(sink->log_user, channel == Channel::out ? QV_STREAM_OUT : QV_STREAM_ERR, line.c_str(),
              line.size());
}

void EmitPending(LineSink* sink) {
  if (sink->pending.empty()) return;
  std::string line;
  line.swap(sink->pending);
  EmitLine(sink, sink->pending_channel, line);
}

void Write(void* user, Channel channel, const char* text, size_t size) {
  auto* sink = static_cast<LineSink*>(user);
  std::lock_guard<std::mutex> hold(sink->lock);
  // A line begun on one stream is ended by a text on the other.
  if (!sink->pending.empty() && channel != sink->pending_channel) EmitPending(sink);
  sink->pending_channel = channel;
  for (size_t begin = 0; begin < size;) {
    const void* nl = std::memchr(text + begin, '\n', size - begin);
    // The end includes the newline. For "a\nb" the first pass emits "a\n" and the second leaves
    // "b" pending.
    const size_t end = nl ? size_t(static_cast<const char*>(nl) - text) + 1 : size;
    sink->pending.append(text + begin, end - begin);
    if (nl) EmitPending(sink);
    begin = end;
  }
}

} // namespace

Console ConsoleOf(LineSink* sink) {
  Console c;
  c.write = Write;
  c.user = sink;
  return c;
}

void FlushLines(LineSink* sink) {
  std::lock_guard<std::mutex> hold(sink->lock);
  EmitPending(sink);
}
