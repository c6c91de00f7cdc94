/*
 * Formats text under the C locale and hands it to a console's callback in one call. Print switches
 * the locale of the calling thread alone, through uselocale. The stdio callback keeps the errno of
 * its first failed stdout write for StdoutWriteError.
 */
#include "common/console.h"

#include <locale.h>
#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return c;
}

// Why the first write to standard output failed; a later flush that finds
// nothing left to write no longer knows.
int stdout_error = 0;

void WriteStdio(void*, Channel channel, const char* text, size_t size) {
  FILE* f = channel == Channel::out ? stdout : stderr;
  if (std::fwrite(text, 1, size, f) != size && f == stdout && stdout_error == 0)
    stdout_error = errno;
}

} // namespace

void Print(const Console& console, Channel channel, const char* format, ...) {
  if (!console.write) return;
  char small[256];
  std::string large;
  const locale_t c = CLocale();
  const locale_t saved = c ? uselocale(c) : locale_t(0);
  va_list args;
  va_start(args, format);
  // The first vsnprintf uses up args, so a second pass needs its own copy.
  va_list again;
  va_copy(again, args);
  int size = std::vsnprintf(small, sizeof small, format, args);
  const char* text = small;
  // The returned size excludes the terminating null: 255 fits small, 256 needs 257 bytes in large.
  if (size >= int(sizeof small)) {
    large.resize(size_t(size) + 1);
    std::vsnprintf(large.data(), large.size(), format, again);
    text = large.data();
  }
  va_end(again);
  va_end(args);
  // Restored before the callback, which thus runs in the caller's locale.
  if (c) uselocale(saved);
  if (size > 0) console.write(console.user, channel, text, size_t(size));
}

Console StdioConsole() {
  Console c;
  c.write = WriteStdio;
  return c;
}

int StdoutWriteError() { return stdout_error; }
