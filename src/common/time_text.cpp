#include "common/time_text.h"

#include <cstdio>

void TimeText(time_t when, char* out) {
  // ctime_r needs 26 bytes; it keeps the text off the library's shared buffer.
  char text[kTimeTextSize];
  const char* s = ctime_r(&when, text);
  std::snprintf(out, kTimeTextSize, "%s", s ? s : "\n");
}
