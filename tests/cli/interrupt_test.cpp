// A run interrupted while it writes its output leaves neither a temporary
// file nor a partial output, and an existing output stays as it was.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "cli/run_binary.h"

#ifndef QUORVANE_SIGNAL_SHIM
#error "QUORVANE_SIGNAL_SHIM must name the preloaded signal library"
#endif

namespace {

TEST(Interrupt, SignalWhileWritingRemovesTheTemporaryFile) {
  const std::string image = QUORVANE_SOURCE_DIR "/tests/fixtures/scene24x18.bmp";
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (const char* at : {"fchmod", "fsync"}) {
      for (bool existing : {false, true}) {
        SCOPED_TRACE(std::string(at) + " signal " + std::to_string(sig) +
                     (existing ? " over an existing file" : ""));
        TempDir dir;
        if (existing) write_file(dir.file("out.bmp"), "previous contents");
        RunResult r = run_quorvane(
            {"-i", image, "-o", "out", "-irosuu", "8"}, dir.path, 60,
            {"LD_PRELOAD=" QUORVANE_SIGNAL_SHIM, "QUORVANE_SHIM_AT=" + std::string(at),
             "QUORVANE_SHIM_SIGNAL=" + std::to_string(sig),
             "ASAN_OPTIONS=verify_asan_link_order=0"});
        EXPECT_EQ(r.status, 128 + sig) << r.err;
        if (existing) {
          EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"out.bmp"});
          EXPECT_EQ(read_file(dir.file("out.bmp")), "previous contents");
        } else {
          EXPECT_TRUE(list_dir(dir.path).empty());
        }
      }
    }
  }
}

} // namespace
