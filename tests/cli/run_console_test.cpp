// The console of a command-line run: what --quiet lets through, and when the
// progress line is drawn and erased, on a clock the test sets.
#include <gtest/gtest.h>

#include <string>

#include "cli/run_console.h"
#include "support/console_capture.h"

namespace {

// Wires a RunConsole to captured streams and a clock held in fake_now, then compares the captured
// text byte for byte. Progress goes in through Fixture::at and text through Print, and both work
// on the same RunConsole, which is how a printed line comes to erase a drawn one. The clock is
// global, so constructing a Fixture sets it back to 100 for any other still in use.
double fake_now = 0;
double FakeClock() { return fake_now; }

struct Fixture {
  CapturedConsole captured;
  RunConsole rc;
  Console console;

  explicit Fixture(bool terminal) {
    rc.sink = captured.console();
    rc.now = FakeClock;
    fake_now = 100;
    rc.start = fake_now;
    rc.draw_progress = terminal;
    console = ConsoleOf(&rc);
  }
  // Seconds count from rc.start, so at(0.5, ...) sets the clock to 100.5. DrawProgress must return
  // true even when it draws nothing, so the result does not tell whether a line appeared.
  void at(double seconds, ProgressStage stage, int64_t done, int64_t total) {
    fake_now = 100 + seconds;
    EXPECT_TRUE(DrawProgress(&rc, stage, done, total));
  }
};

// Carriage return to the first column, then the terminal sequence that clears to the end of the
// line.
const std::string kErase = "\r\033[K";

TEST(RunConsole, ProgressAppearsAfterASecondAndIsErasedBeforeEveryLine) {
  Fixture f(true);
  f.at(0.5, ProgressStage::cut, 10, 256);
  EXPECT_EQ(f.captured.err, "") << "a short run shows no progress";
  f.at(1.0, ProgressStage::prepare, 3, 3); // the steps before the cut draw nothing
  f.at(1.0, ProgressStage::cut, 100, 256);
  f.at(1.05, ProgressStage::cut, 101, 256); // too soon for the same stage
  // The text goes to out, but the erasure it causes goes to err, where the progress line was
  // drawn.
  Print(f.console, Channel::out, "edge denai gasosuu = %d\n", 7);
  f.at(1.06, ProgressStage::kmeans, 3, 1000); // a new stage is drawn at once
  Print(f.console, Channel::err, "3 iter\n");
  f.at(1.2, ProgressStage::diffusion, 540, 1080);
  EndProgress(&f.rc);
  EndProgress(&f.rc); // nothing left to erase
  EXPECT_EQ(f.captured.out, "edge denai gasosuu = 7\n");
  EXPECT_EQ(f.captured.err, "\rquorvane: cutting boxes: 100 of 256 (39%)\033[K" + kErase +
                                "\rquorvane: k-means: iteration 3 of at most 1000\033[K" + kErase +
                                "3 iter\n" + "\rquorvane: diffusion: 50% (row 540 of 1080)\033[K" +
                                kErase);
}

// Five seconds is well past the one-second wait, so only the missing terminal or quiet can hold
// the line back.
TEST(RunConsole, NothingIsDrawnOffATerminalOrWhenQuiet) {
  Fixture pipe(false);
  pipe.at(5, ProgressStage::cut, 1, 2);
  EndProgress(&pipe.rc);
  EXPECT_EQ(pipe.captured.err, "");

  Fixture quiet(true);
  // Set after ConsoleOf has run, so the test also needs the console to consult rc at each Print.
  quiet.rc.quiet = true;
  quiet.at(5, ProgressStage::diffusion, 1, 2);
  Print(quiet.console, Channel::out, "hsize=%d,vsize=%d\n", 6, 5);
  Print(quiet.console, Channel::err, "Start Time: %s\n", "Wed Dec 23 16:37:41 2026\n");
  Print(quiet.console, Channel::err, "quorvane: cannot read %s: %s\n", "'x'", "No such file");
  Print(quiet.console, Channel::err, "InputFileSizeError!!!\n");
  EndProgress(&quiet.rc);
  EXPECT_EQ(quiet.captured.out, "");
  EXPECT_EQ(quiet.captured.err, "quorvane: cannot read 'x': No such file\nInputFileSizeError!!!\n");
}

// The text alone decides: "quorvane: " with its blank counts unless "note:" follows, and the bare
// messages need their newline.
TEST(RunConsole, OnlyErrorsAndWarningsCountAsDiagnostics) {
  const struct {
    const char* text;
    bool diagnostic;
  } cases[] = {
      {"quorvane: option '-x' needs a value\n", true},
      {"InputFileSizeError!!!\n", true},
      {"Jacobi syuusoku simasen!!\n", true},
      {"quorvane: PSNR 30.00 dB, mean CIEDE2000 2.000, 16 colours, 0.10 s\n", true},
      {"quorvane: note: 'a.png' has transparent pixels; they are composited over FFFFFF "
       "(--background)\n",
       false},
      {"hsize=6,vsize=5\n", false},
      {"1 iter\n", false},
      {"Start Time: Wed Dec 23 16:37:41 2026\n\n", false},
      {"quorvane:no blank\n", false},
      {"InputFileSizeError!!!", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsDiagnostic(c.text, std::string(c.text).size()), c.diagnostic) << c.text;
}

} // namespace
