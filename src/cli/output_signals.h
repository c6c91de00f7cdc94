// The signals around the output file: a hidden temporary file removed when a
// signal ends the process, and SIGXFSZ ignored while the image is written so
// that a file over the size limit fails like any other write.
#pragma once

#include <signal.h>

// Installs, for every signal whose default action ends the process and
// whose disposition is still the default, a handler that removes
// dir_fd/name (at most 31 bytes) and then ends the process by the signal.
// A signal the caller chose to ignore (nohup, trap '' INT) or to handle stays
// as it was. Only one file is known at a time; call it with the signals held.
void ArmTempRemoval(int dir_fd, const char* name);
// Forgets the file (it is gone or has its final name) and puts the earlier
// dispositions back.
void DisarmTempRemoval();

// Ignores SIGXFSZ while it lives, unless the caller handles or ignores it.
struct FileSizeSignalIgnored {
  bool changed = false;
  struct sigaction old;
  FileSizeSignalIgnored();
  ~FileSizeSignalIgnored();
  FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
  FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;
};
