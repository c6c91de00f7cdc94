// Preloaded into the program by the output tests. It sends the program the
// signal named by QUORVANE_SHIM_SIGNAL at the moment named by QUORVANE_SHIM_AT:
//   "create":  right after the new output file was created,
//   "fsync":   once its contents are written, before it is published,
//   "publish": as it is linked or renamed into place.
// With QUORVANE_SHIM_NO_TMPFILE set, the file system seems to refuse unnamed
// files (O_TMPFILE), as some do.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio> // renameat
#include <cstdlib>
#include <cstring>

namespace {

void maybe_signal(const char* point) {
  const char* at = std::getenv("QUORVANE_SHIM_AT");
  const char* sig = std::getenv("QUORVANE_SHIM_SIGNAL");
  if (at && sig && std::strcmp(at, point) == 0) kill(getpid(), std::atoi(sig));
}

template <typename Fn>
Fn real(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

int open_at(const char* name, int dirfd, const char* path, int flags, mode_t mode) {
  using Fn = int (*)(int, const char*, int, ...);
  static Fn fn = real<Fn>(name);
  if ((flags & O_TMPFILE) == O_TMPFILE && std::getenv("QUORVANE_SHIM_NO_TMPFILE")) {
    errno = EOPNOTSUPP;
    return -1;
  }
  int fd = fn(dirfd, path, flags, mode);
  if (fd >= 0 && ((flags & O_TMPFILE) == O_TMPFILE || (flags & O_CREAT))) maybe_signal("create");
  return fd;
}

mode_t mode_arg(int flags, va_list ap) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, mode_t) : 0;
}

} // namespace

extern "C" int openat(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  return open_at("openat", dirfd, path, flags, mode);
}

extern "C" int openat64(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  return open_at("openat64", dirfd, path, flags, mode);
}

extern "C" int fsync(int fd) {
  static auto fn = real<int (*)(int)>("fsync");
  int r = fn(fd);
  maybe_signal("fsync");
  return r;
}

extern "C" int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                      int flags) {
  static auto fn = real<int (*)(int, const char*, int, const char*, int)>("linkat");
  maybe_signal("publish");
  return fn(olddirfd, oldpath, newdirfd, newpath, flags);
}

extern "C" int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath) {
  static auto fn = real<int (*)(int, const char*, int, const char*)>("renameat");
  maybe_signal("publish");
  return fn(olddirfd, oldpath, newdirfd, newpath);
}
