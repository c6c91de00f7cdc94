// Preloaded into the program by the interruption test: sends the program the
// signal named by QUORVANE_SHIM_SIGNAL at the moment named by
// QUORVANE_SHIM_AT ("fchmod": right after the temporary file was created;
// "fsync": once its contents are written, before the rename).
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

void maybe_signal(const char* point) {
  const char* at = std::getenv("QUORVANE_SHIM_AT");
  const char* sig = std::getenv("QUORVANE_SHIM_SIGNAL");
  if (at && sig && std::strcmp(at, point) == 0) kill(getpid(), std::atoi(sig));
}

} // namespace

extern "C" int fchmod(int fd, mode_t mode) {
  using Fn = int (*)(int, mode_t);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fchmod"));
  int r = real(fd, mode);
  maybe_signal("fchmod");
  return r;
}

extern "C" int fsync(int fd) {
  using Fn = int (*)(int);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fsync"));
  int r = real(fd);
  maybe_signal("fsync");
  return r;
}
