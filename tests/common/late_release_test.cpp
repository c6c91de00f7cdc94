#include "common/late_release.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Records the thread its last owner ended on.
struct Tracked {
  std::thread::id* freedOn;
  bool owner = true;
  explicit Tracked(std::thread::id* f) : freedOn(f) {}
  Tracked(Tracked&& o) noexcept : freedOn(o.freedOn), owner(o.owner) { o.owner = false; }
  ~Tracked() {
    if (owner) *freedOn = std::this_thread::get_id();
  }
};

} // namespace

// Without threads, or without a release to hand it to, a buffer is freed in
// place before Discard returns, as a reset would free it.
TEST(Discard, FreesInPlaceWithoutThreadsOrRelease) {
  LateRelease late;
  RunContext oneThread;
  oneThread.release = &late;
  RunContext noRelease;
  noRelease.threads = 4;
  for (const RunContext* ctx : {&oneThread, &noRelease}) {
    std::thread::id freedOn;
    Tracked t(&freedOn);
    Discard(*ctx, std::move(t));
    EXPECT_EQ(freedOn, std::this_thread::get_id());
  }
}

// With threads, the buffer leaves its owner at once and is freed on another
// thread, at the latest when the release ends.
TEST(Discard, HandsTheBufferToAnotherThreadWithThreads) {
  std::thread::id freedOn;
  {
    LateRelease late;
    RunContext ctx;
    ctx.threads = 2;
    ctx.release = &late;
    Tracked t(&freedOn);
    Discard(ctx, std::move(t));
    EXPECT_FALSE(t.owner);
  }
  EXPECT_NE(freedOn, std::thread::id());
  EXPECT_NE(freedOn, std::this_thread::get_id());
}
