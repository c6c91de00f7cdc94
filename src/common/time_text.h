// The time stamps of a run's log, as text.
#pragma once

#include <cstddef>
#include <ctime>

// The C library's ctime() form: "Tue Dec 22 16:02:08 2026" and a newline.
inline constexpr size_t kTimeTextLength = 25;
// A buffer for one time text with its terminating NUL (the log's texts are
// 32-character buffers, leaving room to spare).
inline constexpr size_t kTimeTextSize = 32;

// Writes the local time `when` in ctime() form into out (kTimeTextSize
// bytes). A time the library cannot convert gives a lone newline, so the
// line that shows it keeps its form.
void TimeText(time_t when, char* out);
