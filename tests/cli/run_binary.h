// Runs the real quorvane binary and collects what it printed.
#pragma once

#include <string>
#include <vector>

struct RunResult {
  int status = -1;   // exit status, or 128 + signal number
  std::string out;   // standard output
  std::string err;   // standard error
  long peak_kib = 0; // the largest resident set the run reached, in KiB
};

// Runs the binary with args in directory cwd, with the NAME=VALUE entries of
// env added to the environment and, when address_space_limit is not 0, its
// address space limited to that many bytes; kills it after timeout_s seconds
// (status 128 + SIGKILL).
RunResult run_quorvane(const std::vector<std::string>& args, const std::string& cwd,
                       int timeout_s = 300, const std::vector<std::string>& env = {},
                       size_t address_space_limit = 0);

// A fresh directory, removed with its contents at destruction.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// True for a ctime() text without its newline: "Tue Dec 22 16:02:08 2026".
bool is_time_text(const std::string& text);
// err with the time text of every "...Time: " line replaced by "<time>".
std::string mask_times(const std::string& err);

std::string read_file(const std::string& path);
// The bytes an undisturbed run of args in a fresh directory writes to file.
std::string output_of_run(const std::vector<std::string>& args, const std::string& file);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
// Names in the directory, sorted.
std::vector<std::string> list_dir(const std::string& path);
