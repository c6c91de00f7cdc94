// Holding back signals on the calling thread, and starting threads that
// take none: a process-directed signal then goes to a thread of the
// program's own, whose handler knows what that thread is in the middle of.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <thread>
#include <utility>

// Holds back every signal that can be held back while it lives.
struct SignalsHeld {
  sigset_t saved;
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// A thread that holds back every signal for its whole life (a new thread
// starts with its creator's mask).
template <typename F>
std::jthread SignalFreeThread(F&& f) {
  SignalsHeld held;
  return std::jthread(std::forward<F>(f));
}
