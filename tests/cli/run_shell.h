// Runs a shell script around the program, for the runs that need the shell's
// own tools (trap, nohup, setpriv, ulimit).
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "cli/run_binary.h"

// Runs script under /bin/sh in directory cwd, with $QV naming the program,
// and collects what it printed; status as in RunResult.
inline RunResult run_shell(const std::string& script, const std::string& cwd) {
  TempDir io;
  const std::string line = "cd '" + cwd + "' && QV='" QUORVANE_BINARY "' && { " + script +
                           "\n} >'" + io.file("out") + "' 2>'" + io.file("err") + "'";
  const int status = std::system(line.c_str());
  RunResult r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = read_file(io.file("out"));
  r.err = read_file(io.file("err"));
  return r;
}
