// A run interrupted while it writes its output leaves neither a temporary
// file nor a partial output, and an existing output stays as it was; a signal
// the caller ignores does not stop the run. Each case runs twice: with the
// new file unnamed until it is complete, and with the hidden named file used
// where the file system refuses unnamed ones.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <string>
#include <vector>

#include "cli/run_binary.h"
#include "cli/run_shell.h"

#ifndef QUORVANE_SIGNAL_SHIM
#error "QUORVANE_SIGNAL_SHIM must name the preloaded signal library"
#endif

namespace {

const std::vector<std::string> kArgs = {
    "-i", QUORVANE_SOURCE_DIR "/tests/fixtures/scene24x18.bmp", "-o", "out", "-irosuu", "8"};

std::vector<std::string> shim_env(const std::string& at, int sig, bool unnamed) {
  std::vector<std::string> env = {"LD_PRELOAD=" QUORVANE_SIGNAL_SHIM, "QUORVANE_SHIM_AT=" + at,
                                  "QUORVANE_SHIM_SIGNAL=" + std::to_string(sig),
                                  "ASAN_OPTIONS=verify_asan_link_order=0"};
  if (!unnamed) env.push_back("QUORVANE_SHIM_NO_TMPFILE=1");
  return env;
}

// What an undisturbed run writes.
const std::string& complete_output() {
  static const std::string bytes = output_of_run(kArgs, "out.bmp");
  return bytes;
}

// No core files among the outputs of the signals that dump core.
struct NoCoreDumps {
  struct rlimit saved;
  NoCoreDumps() {
    getrlimit(RLIMIT_CORE, &saved);
    struct rlimit none = {0, saved.rlim_max};
    setrlimit(RLIMIT_CORE, &none);
  }
  ~NoCoreDumps() { setrlimit(RLIMIT_CORE, &saved); }
};

TEST(Interrupt, SignalBeforePublishingLeavesNothingBehind) {
  NoCoreDumps no_cores;
  for (bool unnamed : {true, false}) {
    for (int sig :
         {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGPIPE, SIGXCPU, SIGKILL}) {
      // Nothing can remove a named file when SIGKILL arrives.
      if (sig == SIGKILL && !unnamed) continue;
      for (const char* at : {"create", "fsync"}) {
        for (bool existing : {false, true}) {
          SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + " file, signal " +
                       std::to_string(sig) + " at " + at + (existing ? ", over a file" : ""));
          TempDir dir;
          if (existing) write_file(dir.file("out.bmp"), "previous contents");
          RunResult r = run_quorvane(kArgs, dir.path, 60, shim_env(at, sig, unnamed));
          EXPECT_EQ(r.status, 128 + sig) << r.err;
          if (existing) {
            EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"out.bmp"});
            EXPECT_EQ(read_file(dir.file("out.bmp")), "previous contents");
          } else {
            EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{});
          }
        }
      }
    }
  }
}

TEST(Interrupt, SignalWhilePublishingWaitsUntilTheOutputIsInPlace) {
  for (bool unnamed : {true, false}) {
    for (int sig : {SIGINT, SIGTERM}) {
      for (bool existing : {false, true}) {
        SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + " file, signal " +
                     std::to_string(sig) + (existing ? ", over a file" : ""));
        TempDir dir;
        if (existing) write_file(dir.file("out.bmp"), "previous contents");
        RunResult r = run_quorvane(kArgs, dir.path, 60, shim_env("publish", sig, unnamed));
        EXPECT_EQ(r.status, 128 + sig) << r.err;
        EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"out.bmp"});
        EXPECT_TRUE(read_file(dir.file("out.bmp")) == complete_output());
      }
    }
  }
}

TEST(Interrupt, SignalsTheCallerIgnoresDoNotEndTheRun) {
  struct Case {
    const char* wrapper; // how the shell starts the program
    int sig;
  } cases[] = {
      {"exec nohup", SIGHUP}, {"trap '' INT; exec", SIGINT}, {"trap '' TERM; exec", SIGTERM}};
  for (bool unnamed : {true, false}) {
    for (const Case& c : cases) {
      for (const char* at : {"create", "fsync", "publish"}) {
        SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + " file, " + c.wrapper + " at " +
                     at);
        TempDir dir;
        std::string script = std::string(c.wrapper) + " env";
        for (const std::string& e : shim_env(at, c.sig, unnamed)) script += " '" + e + "'";
        script += " \"$QV\"";
        for (const std::string& a : kArgs) script += " '" + a + "'";
        RunResult r = run_shell(script, dir.path);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"out.bmp"});
        EXPECT_TRUE(read_file(dir.file("out.bmp")) == complete_output());
      }
    }
  }
}

} // namespace
