// The real binary with its standard error on a pseudo-terminal: the progress
// line is drawn for a run longer than a second and erased before every other
// line, so the terminal ends up showing what a captured stream holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli/run_binary.h"

namespace {

const std::string kImage = QUORVANE_SOURCE_DIR "/tests/fixtures/scene24x18.bmp";

struct TerminalRun {
  int status = -1;
  std::string out;    // standard output, a file
  std::string screen; // every byte written to the terminal
};

// Runs the binary with standard error on a raw pseudo-terminal (no newline
// translation). When fifo is set, the image is written into it only after a
// delay, so that the run lasts longer than a second.
TerminalRun run_on_terminal(const std::vector<std::string>& args, const TempDir& dir,
                            const std::string& fifo = "") {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) ADD_FAILURE() << "no pty";
  termios raw;
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);

  std::vector<std::string> argv_s = {QUORVANE_BINARY};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out_path = dir.file("stdout.txt");

  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(slave, 2);
    close(master);
    if (chdir(dir.path.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(slave);
  std::thread feeder;
  if (!fifo.empty()) {
    feeder = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1300));
      const std::string bytes = read_file(kImage);
      int fd = open(fifo.c_str(), O_WRONLY);
      if (fd >= 0) {
        if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) ADD_FAILURE();
        close(fd);
      }
    });
  }
  TerminalRun r;
  char buf[4096];
  for (;;) {
    ssize_t got = read(master, buf, sizeof buf);
    if (got > 0) {
      r.screen.append(buf, size_t(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break; // EIO once the program has closed the terminal
    }
  }
  if (feeder.joinable()) feeder.join();
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  close(master);
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.out = read_file(out_path);
  return r;
}

struct Screen {
  std::string text;               // what remains once progress is taken out
  std::vector<std::string> drawn; // each progress line drawn
  bool left_clean = true;         // every drawing was erased before other text
};

// Splits the terminal bytes into progress drawings ("\r" line "\e[K"),
// erasures ("\r\e[K") and everything else.
Screen read_screen(const std::string& bytes) {
  const std::string clear = "\033[K";
  Screen s;
  bool shown = false;
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] != '\r') {
      if (shown) s.left_clean = false;
      s.text += bytes[i++];
      continue;
    }
    const size_t end = bytes.find(clear, i);
    if (end == std::string::npos) {
      s.left_clean = false;
      s.text += bytes.substr(i);
      break;
    }
    const std::string line = bytes.substr(i + 1, end - i - 1);
    if (line.empty()) {
      shown = false;
    } else {
      s.drawn.push_back(line);
      shown = true;
    }
    i = end + clear.size();
  }
  if (shown) s.left_clean = false;
  return s;
}

bool any_starts_with(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const std::string& l : lines)
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}

TEST(Terminal, ProgressOfALongRunIsDrawnAndLeavesTheLinesAsCaptured) {
  const std::vector<std::string> options = {"-irosuu", "64", "--kmeans", "-o", "out"};
  TempDir plain_dir;
  std::vector<std::string> plain_args = {"-i", kImage};
  plain_args.insert(plain_args.end(), options.begin(), options.end());
  RunResult plain = run_quorvane(plain_args, plain_dir.path);
  ASSERT_EQ(plain.status, 0) << plain.err;

  TempDir dir;
  const std::string fifo = dir.file("in.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::string> args = {"-i", fifo};
  args.insert(args.end(), options.begin(), options.end());
  TerminalRun tty = run_on_terminal(args, dir, fifo);
  ASSERT_EQ(tty.status, 0) << tty.screen;
  Screen screen = read_screen(tty.screen);
  EXPECT_TRUE(screen.left_clean) << tty.screen;
  EXPECT_EQ(mask_times(screen.text), mask_times(plain.err));
  EXPECT_EQ(tty.out, plain.out);
  EXPECT_EQ(read_file(dir.file("out.bmp")), read_file(plain_dir.file("out.bmp")));
  EXPECT_TRUE(any_starts_with(screen.drawn, "quorvane: cutting boxes: ")) << tty.screen;
  EXPECT_TRUE(any_starts_with(screen.drawn, "quorvane: k-means: iteration ")) << tty.screen;
  EXPECT_TRUE(any_starts_with(screen.drawn, "quorvane: diffusion: ")) << tty.screen;
}

TEST(Terminal, QuietRunShowsNothingButItsErrors) {
  TempDir dir;
  const std::string fifo = dir.file("in.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  TerminalRun ok =
      run_on_terminal({"-i", fifo, "-o", "out", "-q", "--kmeans", "--colors", "64"}, dir, fifo);
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.screen, "");
  EXPECT_EQ(ok.out, "");
  EXPECT_TRUE(file_exists(dir.file("out.bmp")));

  TerminalRun missing = run_on_terminal({"-q", "-i", dir.file("none.bmp"), "-o", "x"}, dir);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.screen.rfind("quorvane: cannot read ", 0), 0u) << missing.screen;
}

} // namespace
