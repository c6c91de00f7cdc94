// Where a run's console lines go. The program sends them to its standard
// streams; the library hands them to its caller. Nothing in the stages
// writes to a stream itself, so two runs in one process never mix their lines.
#pragma once

#include <cstddef>

// The stream a text belongs to when the command line prints it.
enum class Channel { out, err }; // standard output (the counts), standard error

struct Console {
  // Receives each formatted text as one call (usually one line, newline
  // included); a null write discards everything.
  void (*write)(void* user, Channel channel, const char* text, size_t size) = nullptr;
  void* user = nullptr;
};

// printf-style, always formatted in the C locale whatever the process's
// locale is, so a host program's locale never changes a line.
void Print(const Console& console, Channel channel, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// A console that writes to the process's standard output and standard error.
Console StdioConsole();

// The errno of the first write of StdioConsole to standard output that
// failed; 0 when none has.
int StdoutWriteError();
