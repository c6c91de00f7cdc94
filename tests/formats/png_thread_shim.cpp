// Preloaded into the program by the thread-refusal tests: with
// QUORVANE_SHIM_NO_THREADS set, every new thread is refused as a process
// limit refuses it (EAGAIN), as under a container's pids limit or
// RLIMIT_NPROC.
#include <pthread.h>

#include <cerrno>
#include <cstdlib>

#include <dlfcn.h>

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
  using Fn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pthread_create"));
  if (std::getenv("QUORVANE_SHIM_NO_THREADS")) return EAGAIN;
  return real(thread, attr, start, arg);
}
