// Large buffers that nothing reads again, freed on threads of their own:
// giving a large image's pages back to the system takes milliseconds that
// the run need not wait for.
#pragma once

#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/context.h"
#include "common/signals_held.h"

class LateRelease {
 public:
  // Frees buffer on a thread of its own, or here where no thread can start.
  // The threads take no signals: one delivered to them would end the run
  // wherever the thread that expects it stands (publishing its output, say).
  template <typename T>
  void Take(T&& buffer) {
    try {
      threads_.push_back(SignalFreeThread([held = std::move(buffer)] {}));
    } catch (const std::system_error&) {
    }
  }

 private:
  std::vector<std::jthread> threads_; // joined when the release ends
};

// Takes buffer from its owner and frees it: on another thread where the
// run has threads and a release to hand it to, else here and now.
template <typename T>
void Discard(const RunContext& ctx, T&& buffer) {
  static_assert(!std::is_lvalue_reference_v<T>, "Discard(ctx, std::move(buffer))");
  if (ctx.release && ctx.threads > 1) return ctx.release->Take(std::move(buffer));
  T gone = std::move(buffer);
}
