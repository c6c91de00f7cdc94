// Process running and file helpers for the driver tests.
#include "cli/run_binary.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef QUORVANE_BINARY
#error "QUORVANE_BINARY must name the program under test"
#endif

namespace fs = std::filesystem;

RunResult run_quorvane(const std::vector<std::string>& args, const std::string& cwd, int timeout_s,
                       const std::vector<std::string>& env, size_t address_space_limit) {
  // Output goes to files rather than pipes, so a child that prints a lot cannot block on a full
  // pipe. Their own directory keeps them out of cwd, which callers list.
  TempDir io;
  const std::string out_path = io.file("stdout"), err_path = io.file("stderr");
  std::vector<std::string> argv_s = {QUORVANE_BINARY};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  // These pointers refer to the strings in argv_s, which must not change or go away before execv.
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    // putenv keeps the pointer instead of copying, which is fine because env outlives the step to
    // execv.
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    if (address_space_limit) {
      struct rlimit lim = {address_space_limit, address_space_limit};
      setrlimit(RLIMIT_AS, &lim);
    }
    execv(argv[0], argv.data());
    // _exit skips the parent's exit handlers and buffered output, which the forked child also
    // holds. A failed exec shows up as status 127, a failed chdir as 126.
    _exit(127);
  }
  RunResult r;
  int wstatus = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  struct rusage use = {};
  // wait4 returns 0 while the child still runs. After a kill the blocking wait4 reaps it and fills
  // wstatus, so a timeout reports 128 + 9 = 137.
  while (wait4(pid, &wstatus, WNOHANG, &use) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      wait4(pid, &wstatus, 0, &use);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  r.peak_kib = use.ru_maxrss;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  return r;
}

TempDir::TempDir() {
  // mkdtemp overwrites the six X characters in place, hence the writable string.
  std::string tmpl = (fs::temp_directory_path() / "quorvane-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path, ec);
}

bool is_time_text(const std::string& t) {
  // "Www Mmm dd hh:mm:ss yyyy", the day padded with a blank.
  const char* shape = "Aaa Aaa #9 99:99:99 9999";
  // Keeps shape[i] in range below, as shape also has 24 characters.
  if (t.size() != 24) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i], s = shape[i];
    bool ok = s == 'A'   ? (c >= 'A' && c <= 'Z')
              : s == 'a' ? (c >= 'a' && c <= 'z')
              : s == '9' ? (c >= '0' && c <= '9')
              : s == '#' ? (c == ' ' || (c >= '0' && c <= '9'))
                         : c == s;
    if (!ok) return false;
  }
  return true;
}

std::string mask_times(const std::string& err) {
  std::istringstream in(err);
  std::string line, out;
  while (std::getline(in, line)) {
    // A line such as "Kmean START Time: " with nothing after it stays unmasked, so tests can still
    // tell it from a stamped one.
    size_t at = line.find("Time: ");
    if (at != std::string::npos && is_time_text(line.substr(at + 6)))
      line = line.substr(0, at + 6) + "<time>";
    out += line + "\n";
  }
  return out;
}

std::string read_file(const std::string& path) {
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string output_of_run(const std::vector<std::string>& args, const std::string& file) {
  TempDir dir;
  run_quorvane(args, dir.path);
  return read_file(dir.file(file));
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as existing.
  return fs::exists(fs::symlink_status(path, ec));
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename().string());
  // Directory iteration order is unspecified; sorting lets callers compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}
