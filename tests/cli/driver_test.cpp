// The real binary: console lines on their streams, exit statuses, and the
// output file that only a successful run creates.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/run_binary.h"
#include "cli/run_shell.h"

namespace {

const std::string kFixtures = QUORVANE_SOURCE_DIR "/tests/fixtures/";

std::string help_text() { return read_file(QUORVANE_SOURCE_DIR "/tests/cli/expected/help.txt"); }

TEST(Driver, NoArgumentsPrintsHelpOnStandardError) {
  TempDir dir;
  RunResult r = run_quorvane({}, dir.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, help_text());
  EXPECT_TRUE(list_dir(dir.path).empty());
}

TEST(Driver, SuccessfulRunLogsInOrderAndWritesNamePlusBmp) {
  TempDir dir;
  RunResult r =
      run_quorvane({"-i", kFixtures + "letter_f.bmp", "-o", "out.bmp", "-irosuu", "4"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("hsize=6,vsize=5\n", 0), 0u) << r.out;
  // ctime texts end in a newline, so each time line is followed by an empty line.
  const std::string masked = mask_times(r.err);
  EXPECT_EQ(masked.substr(0, 20), "Start Time: <time>\n\n") << r.err;
  const std::string tail =
      "START Time: <time>\n\nEND   Time: <time>\n\nKmean START Time: \nKmean   END Time: \n";
  ASSERT_GE(masked.size(), tail.size());
  EXPECT_EQ(masked.substr(masked.size() - tail.size()), tail) << r.err;
  EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"out.bmp.bmp"});
  EXPECT_EQ(read_file(dir.file("out.bmp.bmp")).size(), 1078u + 5 * 8);
}

TEST(Driver, ColourCountChoosesTheWriter) {
  TempDir dir;
  for (const char* n : {"256", "257"}) {
    RunResult r = run_quorvane(
        {"-i", kFixtures + "letter_f.bmp", "-o", std::string("c") + n, "-irosuu", n}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::string f8 = read_file(dir.file("c256.bmp")), f24 = read_file(dir.file("c257.bmp"));
  ASSERT_GE(f8.size(), 54u);
  ASSERT_GE(f24.size(), 54u);
  EXPECT_EQ(f8[28], 8);
  EXPECT_EQ(f24[28], 24);
  EXPECT_EQ(f24.size(), 54u + 5 * 20);
}

TEST(Driver, FailuresExitNonZeroWithOneLineAndLeaveNoFile) {
  TempDir dir;
  write_file(dir.file("text.bmp"), "this is not an image at all, just some text\n");
  std::string letter = read_file(kFixtures + "letter_f.bmp");
  write_file(dir.file("short.bmp"), letter.substr(0, letter.size() - 1));
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err; // expected start of the last line of standard error
  } cases[] = {
      {{"-i", kFixtures + "letter_f.bmp", "-o", "o", "-Edge", "1"},
       2,
       "quorvane: unrecognised option '-Edge'"},
      {{"-i", kFixtures + "letter_f.bmp", "-o"}, 2, "quorvane: option '-o' needs a value"},
      {{"-i", kFixtures + "letter_f.bmp"}, 2, "quorvane: no output name"},
      {{"-o", "o"}, 2, "quorvane: no input file"},
      {{"-i", kFixtures + "letter_f.bmp", "-o", "o", "-irosuu", "1"},
       2,
       "quorvane: -irosuu 1 is out of range"},
      {{"-i", kFixtures + "letter_f.bmp", "-o", "o", "-edon", "7"},
       2,
       "quorvane: -edon 7 is out of range"},
      {{"-i", "missing.bmp", "-o", "o"}, 1, "quorvane: cannot read 'missing.bmp': No such file"},
      {{"-i", "text.bmp", "-o", "o"}, 1, "quorvane: 'text.bmp': not a BMP, PNG, JPEG or GIF file"},
      {{"-i", "short.bmp", "-o", "o"}, 1, "InputFileSizeError!!!\n"},
      {{"-i", kFixtures + "letter_f.bmp", "-o", "nodir/o"},
       1,
       "quorvane: cannot write 'nodir/o.bmp': No such file"},
      {{"-i", kFixtures + "scene24x18.bmp", "-o", "o", "-cs", "1"},
       1,
       "quorvane: -cs 1 with -ygamma 1.1 gives"},
      {{"-i", kFixtures + "scene24x18.bmp", "-o", "o", "-cs", "6", "-a", "0"},
       1,
       "quorvane: -cs 6 with -a 0 gives"},
      {{"-i", kFixtures + "scene24x18.bmp", "-o", "o", "-g", "1e307"},
       1,
       "quorvane: these settings give"},
      // Spreads this large defeat the eigen solver's absolute tolerance.
      {{"-i", kFixtures + "scene24x18.bmp", "-o", "o", "-r", "1e100", "-g", "1e100", "-b", "1e100"},
       1,
       "Jacobi syuusoku simasen!!\n"},
  };
  for (const Case& c : cases) {
    RunResult r = run_quorvane(c.args, dir.path);
    EXPECT_EQ(r.status, c.status) << c.err;
    ASSERT_FALSE(r.err.empty());
    const std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    EXPECT_EQ(last.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("quorvane: "), r.err.rfind("quorvane: "))
        << "one diagnostic only: " << r.err;
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"short.bmp", "text.bmp"})) << c.err;
    // Non-finite colour values end the run before edge detection.
    if (std::string(c.err).find(" gives") != std::string::npos) {
      EXPECT_EQ(r.out, "hsize=24,vsize=18\n");
    }
  }
}

TEST(Driver, FailedRunLeavesAnExistingOutputUntouched) {
  TempDir dir;
  std::string letter = read_file(kFixtures + "letter_f.bmp");
  write_file(dir.file("short.bmp"), letter.substr(0, 60));
  write_file(dir.file("keep.bmp"), "precious");
  RunResult r = run_quorvane({"-i", "short.bmp", "-o", "keep"}, dir.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(dir.file("keep.bmp")), "precious");

  // An output name taken by a directory.
  std::filesystem::create_directory(dir.file("taken.bmp"));
  r = run_quorvane({"-i", kFixtures + "letter_f.bmp", "-o", "taken"}, dir.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("quorvane: cannot write 'taken.bmp': "), std::string::npos) << r.err;
  EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"keep.bmp", "short.bmp", "taken.bmp"}));
}

TEST(Driver, SuccessfulRunReplacesAnExistingOutput) {
  TempDir dir;
  write_file(dir.file("o.bmp"), "old");
  RunResult r =
      run_quorvane({"-i", kFixtures + "letter_f.bmp", "-o", "o", "-irosuu", "3"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("o.bmp")).size(), 1078u + 5 * 8);
  EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"o.bmp"});
}

// A pipe has no length to measure: the reader takes it whole, and the run is
// the same as from the file. A pipe that ends early is a short file.
TEST(Driver, InputFromAPipeIsReadLikeAFile) {
  TempDir dir;
  const std::string image = kFixtures + "scene24x18.bmp";
  RunResult direct = run_quorvane({"-i", image, "-o", "file", "-irosuu", "16"}, dir.path);
  ASSERT_EQ(direct.status, 0) << direct.err;
  struct Case {
    const char* source; // the shell command that feeds the pipe
    const char* name;   // of the output
    int status;
  } cases[] = {{"cat", "piped", 0}, {"head -c 300", "cut", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string cmd = std::string("cd ") + dir.path + " && " + c.source + " " + image +
                            " | " + QUORVANE_BINARY + " -i /dev/stdin -o " + c.name +
                            " -irosuu 16 >out 2>err";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    const std::string err = read_file(dir.file("err"));
    if (c.status == 0) {
      EXPECT_EQ(read_file(dir.file("out")), direct.out);
      EXPECT_EQ(mask_times(err), mask_times(direct.err));
      EXPECT_EQ(read_file(dir.file("piped.bmp")), read_file(dir.file("file.bmp")));
    } else {
      EXPECT_EQ(err, "InputFileSizeError!!!\n");
      EXPECT_FALSE(file_exists(dir.file("cut.bmp")));
    }
  }
}

// Standard output that cannot take what the run prints there fails the run:
// the counts of a run, the help page, the version.
TEST(Driver, LostStandardOutputIsAFailure) {
  const std::string lost = "quorvane: cannot write standard output: No space left on device\n";
  const std::string run = "-i " + kFixtures + "letter_f.bmp -o out -irosuu 4";
  for (const std::string& args : {run, std::string("--help"), std::string("--version")}) {
    SCOPED_TRACE(args);
    TempDir dir;
    RunResult r = run_shell("\"$QV\" " + args + " >/dev/full", dir.path);
    EXPECT_EQ(r.status, 1);
    if (args == run)
      EXPECT_NE(r.err.find(lost), std::string::npos) << r.err;
    else
      EXPECT_EQ(r.err, lost);
    EXPECT_TRUE(list_dir(dir.path).empty());
  }
}

// Standard output closed or open only for reading is known before the input
// is read: a run that would lose its image or its counts stops at once,
// one that prints nothing there goes on.
TEST(Driver, UnwritableStandardOutputIsRefusedBeforeTheRun) {
  const std::string bad = "quorvane: cannot write standard output: Bad file descriptor\n";
  const std::string in = "-i " + kFixtures + "letter_f.bmp -irosuu 4";
  struct Case {
    std::string args;
    int status;
  } cases[] = {
      {in + " -o -", 1},
      {in + " -o - -q", 1},
      {in + " -o out", 1},
      {in + " -o out -q", 0},
  };
  for (const char* redirect : {">&-", "1</dev/null"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.args + " " + redirect);
      TempDir dir;
      RunResult r = run_shell("\"$QV\" " + c.args + " " + redirect, dir.path);
      EXPECT_EQ(r.status, c.status);
      if (c.status == 0) {
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"out.bmp"});
      } else {
        EXPECT_EQ(r.err, bad);
        EXPECT_TRUE(list_dir(dir.path).empty());
      }
    }
  }
}

} // namespace
