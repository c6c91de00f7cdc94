// The command line's parsing without the program: what option_set and
// check_settings make of an argument list, and what they print.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "core/control_data.h"
#include "support/console_capture.h"

struct Parsed {
  control_data cd;
  int status = -1; // -1: parsing returned normally
  std::string out, err;
};

// option_set on "quorvane" followed by args, from the defaults.
inline Parsed parse_options(std::vector<std::string> args) {
  args.insert(args.begin(), "quorvane");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  Parsed p;
  set_defaults(&p.cd);
  CapturedConsole captured;
  try {
    option_set(int(argv.size()), argv.data(), &p.cd, captured.console());
  } catch (const RunEnd& end) {
    p.status = end.status;
  }
  p.out = captured.out;
  p.err = captured.err;
  return p;
}

// The parse stopped with the usage status and one line from the program
// that mentions the given text.
inline void expect_usage_line(const Parsed& p, const std::string& mentions) {
  EXPECT_EQ(p.status, kExitUsage) << mentions;
  EXPECT_EQ(p.err.rfind("quorvane: ", 0), 0u) << p.err;
  EXPECT_NE(p.err.find(mentions), std::string::npos) << p.err;
  EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << p.err;
}

// The status check_settings ends the run with (-1: the settings pass), and
// what it printed into *err.
inline int check_status(const control_data& cd, std::string* err) {
  CapturedConsole captured;
  int status = -1;
  try {
    check_settings(cd, captured.console());
  } catch (const RunEnd& end) {
    status = end.status;
  }
  *err = captured.err;
  return status;
}
