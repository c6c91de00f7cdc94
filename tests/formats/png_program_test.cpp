// The PNG output of the real program: --compression best writes the files
// it always wrote, and a run whose threads the system refuses still writes
// its image, byte for byte the one of an undisturbed run (the stages and the
// PNG compressor take their threads from the program's pool, where a
// refused thread leaves its work to the others).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/run_binary.h"

#ifndef QUORVANE_THREAD_SHIM
#error "QUORVANE_THREAD_SHIM must name the preloaded thread library"
#endif

namespace {

const std::string kPhoto = QUORVANE_SOURCE_DIR "/samples/photo512.bmp";

uint64_t fnv(const std::string& b) {
  uint64_t h = 14695981039346656037ull;
  for (char x : b) h = (h ^ uint8_t(x)) * 1099511628211ull;
  return h;
}

TEST(PngProgram, BestCompressionKeepsTheFilesItAlwaysWrote) {
  struct Case {
    std::vector<std::string> args;
    uint64_t hash;
  } cases[] = {
      {{"-irosuu", "2"}, 7510422409148054255ull},
      {{"-irosuu", "16"}, 2321459705651284265ull},
      {{"-irosuu", "256"}, 7348403204465729929ull},
      {{"-irosuu", "256", "-edon", "0"}, 5123452007876097000ull},
      {{"-irosuu", "300"}, 13647025573765834414ull}, // RGB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args = {"-i", kPhoto, "-o", "out.png", "-q", "--compression", "best"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(fnv(output_of_run(args, "out.png")), c.hash);
  }
}

TEST(PngProgram, EveryThreadRefusedGivesTheSameFile) {
  // 512x512 of a photograph: 256 KiB of palette data, two segments.
  // A sanitized program would refuse to start with the shim ahead of its runtime.
  const std::vector<std::string> env = {"LD_PRELOAD=" QUORVANE_THREAD_SHIM,
                                        "QUORVANE_SHIM_NO_THREADS=1",
                                        "ASAN_OPTIONS=verify_asan_link_order=0"};
  struct Case {
    std::string name;
    std::vector<std::string> args;
  } cases[] = {
      {"out.png", {"-irosuu", "256"}},
      {"out.png", {"-irosuu", "256", "--compression", "best"}},
      {"out.png", {"-irosuu", "300"}},
      {"out.bmp", {"-irosuu", "64", "-kmon", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args = {"-i",       kPhoto, "-o", c.name == "out.bmp" ? "out" : c.name,
                                     "-threads", "4",    "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string expected = output_of_run(args, c.name);
    ASSERT_FALSE(expected.empty());
    TempDir dir;
    const RunResult r = run_quorvane(args, dir.path, 300, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(file_exists(dir.file(c.name)));
    EXPECT_TRUE(read_file(dir.file(c.name)) == expected);
  }
}

} // namespace
