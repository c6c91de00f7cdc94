// Sends standard output and standard error to /dev/null for as long as the
// object lives (for running the quantizer, which prints its counts, inside
// tests and benchmarks).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

struct QuietConsole {
  int out = dup(1), err = dup(2);
  QuietConsole() {
    std::fflush(stdout);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    close(null);
  }
  ~QuietConsole() {
    std::fflush(stdout);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);
  }
  QuietConsole(const QuietConsole&) = delete;
  QuietConsole& operator=(const QuietConsole&) = delete;
};
