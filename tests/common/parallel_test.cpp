/*
 * Checks the loop helpers that split work over threads, the wavefront that lets dependent rows
 * overlap, and threads started with their signals held back. The loop and wavefront cases repeat
 * the same work over a shared list of thread counts, so a result that hangs on scheduling shows up
 * as a difference. ParallelParts is the base: parts start in order, and that order is what lets a
 * part wait for a lower one. The recurrence builds on it, each row waiting for the row above,
 * publishing its own progress and stopping the wave when it fails.
 */
#include "common/parallel.h"
#include "common/signals_held.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// 8 and 33 exceed some of the part counts below, so runs with more threads than parts are covered
// too.
constexpr int kThreadCounts[] = {1, 2, 3, 8, 33};

TEST(ParallelParts, RunsEveryPartOnceWhateverTheThreadCount) {
  for (int threads : kThreadCounts)
    for (int64_t parts : {0, 1, 2, 7, 500}) {
      // Sized once here, because atomics can be neither copied nor moved and the vector could not
      // grow later.
      std::vector<std::atomic<int>> runs(parts);
      ParallelParts(threads, parts, [&](int64_t p) { runs[p].fetch_add(1); });
      for (int64_t p = 0; p < parts; ++p)
        ASSERT_EQ(runs[p].load(), 1)
            << "threads " << threads << " parts " << parts << " part " << p;
    }
}

TEST(ParallelParts, OneThreadRunsInOrderOnTheCaller) {
  for (int threads : {1, 0, -4}) {
    std::vector<int64_t> order;
    const auto caller = std::this_thread::get_id();
    // A plain bool and an unlocked vector are enough only because every part is expected to run on
    // the calling thread.
    bool elsewhere = false;
    ParallelParts(threads, 6, [&](int64_t p) {
      order.push_back(p);
      elsewhere |= std::this_thread::get_id() != caller;
    });
    EXPECT_EQ(order, (std::vector<int64_t>{0, 1, 2, 3, 4, 5})) << threads;
    EXPECT_FALSE(elsewhere);
  }
}

// Each part waits for the one before it to end: this only finishes if parts
// start in order and a started part is never left waiting for a thread.
TEST(ParallelParts, PartsMayWaitForLowerParts) {
  for (int threads : kThreadCounts) {
    const int64_t parts = 300;
    std::vector<std::atomic<bool>> ended(parts);
    std::vector<int64_t> order;
    std::mutex orderLock;
    ParallelParts(threads, parts, [&](int64_t p) {
      if (p > 0)
        while (!ended[p - 1].load()) std::this_thread::yield();
      {
        std::lock_guard<std::mutex> hold(orderLock);
        order.push_back(p);
      }
      // Set after the push above, so the next part, which waits for this flag, can only append
      // later. The sorted order checked below rests on that.
      ended[p].store(true);
    });
    ASSERT_EQ(order.size(), size_t(parts));
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << threads;
  }
}

TEST(ParallelParts, RethrowsTheLowestThrowingPart) {
  for (int threads : kThreadCounts) {
    std::atomic<int> ran{0};
    try {
      ParallelParts(threads, 40, [&](int64_t p) {
        ++ran;
        if (p == 9 || p == 13) throw std::runtime_error(std::to_string(p));
      });
      ADD_FAILURE() << "nothing thrown with " << threads << " threads";
    } catch (const std::runtime_error& e) {
      // The part numbered 13 cannot start before the one numbered 9, which then throws too.
      EXPECT_STREQ(e.what(), "9") << threads;
    }
    if (threads == 1) {
      // The count goes up before the throw, so parts 0 to 9 make 10.
      EXPECT_EQ(ran.load(), 10); // nothing after the throw
    }
  }
}

TEST(ParallelParts, NestedAndConcurrentCallsFinish) {
  std::atomic<int64_t> total{0};
  auto work = [&] {
    ParallelParts(4, 16,
                  [&](int64_t) { ParallelParts(3, 16, [&](int64_t q) { total.fetch_add(q); }); });
  };
  std::thread other(work);
  work();
  other.join();
  // An inner call adds 0 + 1 + ... + 15 = 120, 16 outer parts make 1920, and the two threads
  // together 3840.
  EXPECT_EQ(total.load(), 2 * 16 * (15 * 16 / 2));
}

TEST(ParallelRanges, BoundariesDependOnlyOnCountAndGrain) {
  struct Case {
    int64_t count, grain;
  };
  for (const Case c :
       {Case{0, 4}, Case{1, 4}, Case{10, 3}, Case{12, 3}, Case{1000, 64}, Case{5, 0}}) {
    std::vector<std::pair<int64_t, int64_t>> plain;
    ParallelRanges(1, c.count, c.grain, [&](int64_t b, int64_t e) { plain.push_back({b, e}); });
    // Consecutive, non-empty, covering [0, count).
    int64_t at = 0;
    for (auto [b, e] : plain) {
      EXPECT_EQ(b, at);
      EXPECT_LT(b, e);
      at = e;
    }
    EXPECT_EQ(at, c.count);
    for (int threads : kThreadCounts) {
      std::vector<std::pair<int64_t, int64_t>> seen;
      std::mutex seenLock;
      ParallelRanges(threads, c.count, c.grain, [&](int64_t b, int64_t e) {
        std::lock_guard<std::mutex> hold(seenLock);
        seen.push_back({b, e});
      });
      // Ranges may finish in any order on several threads; sorted by their start they can be
      // compared with the one-thread list.
      std::sort(seen.begin(), seen.end());
      EXPECT_EQ(seen, plain) << "count " << c.count << " threads " << threads;
    }
  }
}

TEST(ResolveThreads, ZeroOrLessMeansTheCores) {
  EXPECT_EQ(ResolveThreads(1), 1);
  EXPECT_EQ(ResolveThreads(5), 5);
  // 1 << 20 is cut down to the cap of 256.
  EXPECT_EQ(ResolveThreads(1 << 20), 256);
  EXPECT_GE(ResolveThreads(0), 1);
  EXPECT_EQ(ResolveThreads(-3), ResolveThreads(0));
}

// A row recurrence in which item (x, y) needs (x + 2, y - 1) and (x - 1, y):
// computed row per part behind a wavefront, it must match the plain scan.
std::vector<uint64_t> Recurrence(int threads, int width, int height, int throwAtRow) {
  std::vector<uint64_t> a(size_t(width) * height);
  auto at = [&](int x, int y) -> uint64_t {
    // Neighbours outside the grid count as 1, which covers row 0, column 0 and the last two
    // columns, where x + 2 passes the edge.
    return x >= 0 && y >= 0 && x < width ? a[size_t(y) * width + x] : 1;
  };
  Wavefront wave;
  WavefrontStart(&wave, width, threads);
  ParallelParts(threads, height, [&](int64_t y) {
    try {
      for (int x = 0; x < width; ++x) {
        // One wait serves the five cells x to x + 4. The last of them reads x + 6 in the row
        // above, so x + 7 cells must be done there: at x = 10, cells 0 to 16. A false return means
        // the wave was stopped, and the row gives up.
        if (x % 5 == 0 && !WavefrontWait(&wave, y - 1, x + 7)) return;
        if (y == throwAtRow && x == width / 2) throw std::runtime_error("row");
        a[size_t(y) * width + x] = at(x + 2, int(y) - 1) * 31 + at(x - 1, int(y)) * 7 + x;
        if (x % 5 == 4) WavefrontPublish(&wave, y, x + 1);
      }
      // Publishes the cells after the last full group of five: 997 = 5 * 199 + 2 leaves two.
      WavefrontPublish(&wave, y, width);
    } catch (...) {
      // Comes before the rethrow, since rows below may be waiting for cells that this row will
      // never publish.
      WavefrontStop(&wave);
      throw;
    }
  });
  return a;
}

TEST(Wavefront, RowsBehindTheRowAboveMatchThePlainScan) {
  const std::vector<uint64_t> plain = Recurrence(1, 997, 64, -1);
  for (int threads : kThreadCounts) EXPECT_EQ(Recurrence(threads, 997, 64, -1), plain) << threads;
}

TEST(Wavefront, AThrowingRowEndsTheRowsWaitingForIt) {
  // With width 61, row 17 throws at x = 30 with 30 cells published, while row 18 needs 32 of them
  // at x = 25. The test ends only if the stop wakes that row.
  for (int threads : kThreadCounts)
    EXPECT_THROW(Recurrence(threads, 61, 40, 17), std::runtime_error) << threads;
}

} // namespace

// Threads started for side work hold back every signal, so that one sent to
// the process reaches a thread that knows what it is in the middle of.
TEST(SignalFreeThread, HoldsBackEverySignal) {
  bool termHeld = false, intHeld = false;
  SignalFreeThread([&] {
    sigset_t now;
    // With a null set the call changes nothing and just reads the current mask.
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    termHeld = sigismember(&now, SIGTERM) == 1;
    intHeld = sigismember(&now, SIGINT) == 1;
  }).join();
  EXPECT_TRUE(termHeld);
  EXPECT_TRUE(intHeld);
  sigset_t mine;
  pthread_sigmask(SIG_BLOCK, nullptr, &mine);
  EXPECT_FALSE(sigismember(&mine, SIGTERM)) << "the caller's own mask is restored";
}
