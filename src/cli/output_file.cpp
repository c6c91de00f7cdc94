// Output through a temporary file and a rename.
#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The temporary file the signal handler removes; set only while it exists.
volatile sig_atomic_t g_active = 0;
const char* g_tmp_path = nullptr;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_and_reraise(int sig) {
  if (g_active) unlink(g_tmp_path);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

struct SignalGuard {
  struct sigaction old[std::size(kSignals)];
  sigset_t blocked, saved;

  SignalGuard() {
    sigemptyset(&blocked);
    for (int s : kSignals) sigaddset(&blocked, s);
    struct sigaction sa = {};
    sa.sa_handler = remove_and_reraise;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &sa, &old[i]);
  }
  ~SignalGuard() {
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &old[i], nullptr);
  }
  void block() { sigprocmask(SIG_BLOCK, &blocked, &saved); }
  void unblock() { sigprocmask(SIG_SETMASK, &saved, nullptr); }
};

// A symbolic link is followed, so the file it names is the one replaced.
std::string final_path(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      std::string resolved = real;
      std::free(real);
      return resolved;
    }
  }
  return path;
}

// The mode a plain create-or-truncate would have given the file.
mode_t file_mode(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

std::string directory_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

} // namespace

bool write_file_atomically(const std::string& path, const std::function<bool(FILE*)>& write,
                           std::string* error) {
  const std::string target = final_path(path);
  std::string pattern = directory_of(target) + "/.quorvane-XXXXXX";
  std::vector<char> tmp(pattern.begin(), pattern.end());
  tmp.push_back('\0');

  // A write to a file over the size limit should fail like any other write.
  std::signal(SIGXFSZ, SIG_IGN);

  SignalGuard guard;
  guard.block();
  int fd = mkstemp(tmp.data());
  int saved_errno = errno;
  if (fd >= 0) {
    g_tmp_path = tmp.data();
    g_active = 1;
  }
  guard.unblock();
  if (fd < 0) {
    *error = std::strerror(saved_errno);
    return false;
  }

  auto fail = [&](int err) {
    guard.block();
    unlink(tmp.data());
    g_active = 0;
    guard.unblock();
    *error = std::strerror(err);
    return false;
  };

  if (fchmod(fd, file_mode(target)) != 0) {
    int err = errno;
    close(fd);
    return fail(err);
  }
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    int err = errno;
    close(fd);
    return fail(err);
  }
  std::vector<char> buffer(1 << 20);
  setvbuf(f, buffer.data(), _IOFBF, buffer.size());
  errno = 0;
  bool ok = write(f) && std::fflush(f) == 0 && fsync(fileno(f)) == 0;
  int err = errno ? errno : EIO;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    err = errno ? errno : EIO;
  }
  if (!ok) return fail(err);

  guard.block();
  int renamed = std::rename(tmp.data(), target.c_str());
  err = errno;
  if (renamed != 0) unlink(tmp.data());
  g_active = 0;
  guard.unblock();
  if (renamed != 0) {
    *error = std::strerror(err);
    return false;
  }
  return true;
}
