// Running a stage's work on several threads without changing a single
// result: work is split into numbered parts whose boundaries never depend on
// the number of threads, each part runs whole on one thread, and whatever
// combines the parts' results does so in part order on the calling thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>

// The threads a setting asks for: itself when positive, else one per
// available core (at least 1).
int ResolveThreads(int requested);

// Calls body(part) once for every part in [0, parts) on up to `threads`
// threads, the calling thread among them, and returns when all have ended.
// Parts are started in increasing order and each started part runs to its end
// on the thread that started it, so a part may wait for progress of a lower
// part (a wavefront) without risk of deadlock, even on one thread. When parts
// throw, parts not yet started are skipped and the exception of the lowest
// throwing part is rethrown here once the running parts have ended. With one
// thread (or one part) everything runs in order on the calling thread.
template <typename Body>
void ParallelParts(int threads, int64_t parts, Body&& body);

// A consecutive range of indices [begin, end).
struct IndexRange {
  int64_t begin, end;
};

// Ranges of [0, count) in blocks of `grain` (the last may be shorter):
// RangeCount of them, range `part` being RangeOf(count, grain, part).
inline int64_t RangeCount(int64_t count, int64_t grain) {
  if (grain < 1) grain = 1;
  return count > 0 ? (count + grain - 1) / grain : 0;
}
inline IndexRange RangeOf(int64_t count, int64_t grain, int64_t part) {
  if (grain < 1) grain = 1;
  const int64_t begin = part * grain;
  return {begin, begin + grain < count ? begin + grain : count};
}

// Items a part for a pass that is the first to write a large buffer, at
// `bytesPerItem` bytes an item. A thread that takes a fresh page waits for
// every other thread taking one under the same page table (2 MB of
// addresses): on parts of a few pages, eight threads spent more time in
// that wait than in the pass. A megabyte of its own a part keeps the
// threads apart.
constexpr int64_t kFirstTouchBytes = int64_t{1} << 20;
constexpr int64_t FirstTouchGrain(int64_t bytesPerItem) {
  return bytesPerItem >= kFirstTouchBytes ? 1 : kFirstTouchBytes / bytesPerItem;
}

// Calls body(begin, end) for the ranges of [0, count) in blocks of `grain`,
// as ParallelParts does for parts.
template <typename Body>
void ParallelRanges(int threads, int64_t count, int64_t grain, Body&& body) {
  ParallelParts(threads, RangeCount(count, grain), [&](int64_t part) {
    const IndexRange r = RangeOf(count, grain, part);
    body(r.begin, r.end);
  });
}

// Progress of the rows of a wavefront: row r publishes how many of its items
// are done, and a later row waits until enough of them are. A row is
// finished once it has published all its items. Rows must be started in
// increasing order with at most `inFlight` of them unfinished at once, which
// ParallelParts on that many threads guarantees when a row finishes only
// after the row above has finished. Memory stays proportional to inFlight,
// not to the number of rows.
struct Wavefront {
  int64_t width = 0; // items a row (progress counts 0..width)
  int64_t slots = 0;
  // Per slot: row * (width + 1) + items done of the latest row using it,
  // and where the row waiting for it sleeps once it stops spinning; each
  // slot in cache lines of its own, so that a row's signs neither disturb
  // nor wake the threads watching other rows.
  struct alignas(64) Slot {
    std::atomic<int64_t> value;
    std::atomic<int> sleepers{0};
    std::mutex lock;
    std::condition_variable woken;
  };
  std::unique_ptr<Slot[]> done;
  std::atomic<bool> stopped{false};
};

// Prepares w for rows of `width` items with up to `inFlight` rows unfinished.
void WavefrontStart(Wavefront* w, int64_t width, int inFlight);

// Row `row` has finished `items` of its items. A slot's value only grows,
// so a late or repeated sign changes nothing.
void WavefrontPublish(Wavefront* w, int64_t row, int64_t items);

// Waits until row `row` has finished at least `items` items; returns false
// at once, without waiting further, once WavefrontStop has been called.
// Row -1 is always complete.
bool WavefrontWait(Wavefront* w, int64_t row, int64_t items);

// Wakes every waiter and makes later waits fail: for a row that throws, so
// that rows waiting for it end too.
void WavefrontStop(Wavefront* w);

// ---------------------------------------------------------------------------

namespace parallel_detail {
void RunParts(int threads, int64_t parts, void (*fn)(void*, int64_t), void* ctx);
} // namespace parallel_detail

template <typename Body>
void ParallelParts(int threads, int64_t parts, Body&& body) {
  using B = std::remove_reference_t<Body>;
  parallel_detail::RunParts(
      threads, parts, [](void* ctx, int64_t part) { (*static_cast<B*>(ctx))(part); },
      const_cast<void*>(static_cast<const void*>(&body)));
}
