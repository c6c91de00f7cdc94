// How a run ends early, and the program's exit statuses.
#pragma once

// Exit statuses.
inline constexpr int kExitRuntime = 1; // unusable input, failed write, solver failure, no memory
inline constexpr int kExitUsage = 2;   // bad command line

// Thrown to end the run once its message (if any) has been printed.
struct RunEnd {
  int status;
};
