// Runs a callable with standard output and standard error captured.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

struct Captured {
  std::string out, err;
};

template <typename F>
Captured CaptureBoth(F&& f) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::forward<F>(f)();
  Captured c;
  c.out = testing::internal::GetCapturedStdout();
  c.err = testing::internal::GetCapturedStderr();
  return c;
}
