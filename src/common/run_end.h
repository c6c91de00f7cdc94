// How a run ends early, and the program's exit statuses.
#pragma once

// Exit statuses.
inline constexpr int kExitRuntime = 1; // unusable input, failed write, solver failure, no memory
inline constexpr int kExitUsage = 2;   // bad command line
inline constexpr int kExitLarger = 98; // --skip-if-larger: the output would be larger
inline constexpr int kExitQualityTooLow = 99; // --max-error: not reached with --colors colours

// Why a run ended early, for callers that tell the failures apart (the
// library's status codes); the exit status stays the program's answer.
enum class EndReason {
  other,
  out_of_range, // a setting outside its allowed range
  solver,       // the eigen solver did not converge
  non_finite,   // the settings make the working colour values non-finite
};

// Thrown to end the run once its message (if any) has been printed.
struct RunEnd {
  int status;
  EndReason reason = EndReason::other;
};
