// A process-wide pool of helper threads behind ParallelParts. A call posts
// its job, idle helpers join it, and every thread in the job (the caller
// too) takes the next unstarted part until none is left. Helpers are created
// when a call wants more than are idle, so the parts of every job always
// have the threads they were promised, and kept for later calls.
#include "common/parallel.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/signals_held.h"

namespace {

// More would only cost memory and start-up time.
constexpr int kMaxThreads = 256;

inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

struct Job {
  void (*fn)(void*, int64_t);
  void* ctx;
  int64_t parts;
  std::atomic<int64_t> next{0};
  std::atomic<bool> failed{false};
  int seats = 0;  // helpers still wanted (under the pool's lock)
  int inside = 0; // helpers working on it (under the pool's lock)
  std::mutex errorLock;
  std::exception_ptr error;
  int64_t errorPart = 0;
};

void TakeParts(Job* job) {
  while (!job->failed.load(std::memory_order_relaxed)) {
    const int64_t part = job->next.fetch_add(1);
    if (part >= job->parts) return;
    try {
      job->fn(job->ctx, part);
    } catch (...) {
      std::lock_guard<std::mutex> hold(job->errorLock);
      if (!job->error || part < job->errorPart) {
        job->error = std::current_exception();
        job->errorPart = part;
      }
      job->failed.store(true);
    }
  }
}

class Pool {
 public:
  ~Pool() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  void Run(Job* job, int helpers) {
    std::unique_lock<std::mutex> hold(lock_);
    // Every seat gets a thread of its own, even while other jobs keep some
    // busy, so that concurrent runs do not slow each other down to one
    // thread. (Correctness never depends on it: the caller alone can take
    // every part, so a thread the system refuses is a seat less.)
    int seats = helpers;
    const int free = idle_ - seats_;
    if (free < helpers) {
      // Helpers take no signals: a handler runs on a thread of the program's
      // own, which may hold a signal back while it must not be interrupted.
      const SignalsHeld held;
      for (int spare = std::max(free, 0); spare < helpers; ++spare) {
        try {
          threads_.emplace_back([this] { Serve(); });
        } catch (...) {
          seats = spare;
          break;
        }
        ++idle_;
      }
    }
    job->seats = seats;
    jobs_.push_back(job);
    seats_ += seats;
    hold.unlock();
    wake_.notify_all();

    TakeParts(job);

    hold.lock();
    seats_ -= job->seats;
    job->seats = 0;
    jobs_.erase(std::find(jobs_.begin(), jobs_.end(), job));
    left_.wait(hold, [job] { return job->inside == 0; });
  }

 private:
  // A new thread counts as idle from its creation, so that it is never
  // promised twice.
  void Serve() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      Job* job = nullptr;
      wake_.wait(hold, [&] {
        if (stopping_) return true;
        for (Job* j : jobs_)
          if (j->seats > 0) return (job = j) != nullptr;
        return false;
      });
      if (!job) return;
      --idle_;
      --seats_;
      --job->seats;
      ++job->inside;
      hold.unlock();
      TakeParts(job);
      hold.lock();
      ++idle_;
      if (--job->inside == 0) left_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_, left_;
  std::vector<Job*> jobs_;
  std::vector<std::thread> threads_;
  int idle_ = 0;  // threads not inside a job
  int seats_ = 0; // seats of posted jobs not yet taken
  bool stopping_ = false;
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

} // namespace

int ResolveThreads(int requested) {
  if (requested > 0) return std::min(requested, kMaxThreads);
  cpu_set_t set;
  int cores = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
  if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores, 1, kMaxThreads);
}

void parallel_detail::RunParts(int threads, int64_t parts, void (*fn)(void*, int64_t), void* ctx) {
  if (parts <= 0) return;
  const int64_t helpers = std::min<int64_t>(std::min(threads, kMaxThreads), parts) - 1;
  if (helpers <= 0) {
    for (int64_t part = 0; part < parts; ++part) fn(ctx, part);
    return;
  }
  Job job;
  job.fn = fn;
  job.ctx = ctx;
  job.parts = parts;
  ThePool().Run(&job, static_cast<int>(helpers));
  if (job.error) std::rethrow_exception(job.error);
}

void WavefrontStart(Wavefront* w, int64_t width, int inFlight) {
  w->width = width;
  w->slots = std::max(inFlight, 1);
  w->done = std::make_unique<Wavefront::Slot[]>(w->slots);
  for (int64_t s = 0; s < w->slots; ++s) w->done[s].value.store(-1);
  w->stopped.store(false);
}

// A sleeper counts itself before it looks at its slot, and a publisher
// stores before it looks at the slot's sleepers (all sequentially
// consistent): a publisher that sees no sleeper stored early enough for the
// waiter to see its value, and one that sees a sleeper takes the slot's
// lock, which the sleeper holds from its look until it sleeps, before it
// wakes it.
static void WakeSleepers(Wavefront::Slot& slot) {
  if (slot.sleepers.load() == 0) return;
  { std::lock_guard<std::mutex> hold(slot.lock); }
  slot.woken.notify_all();
}

void WavefrontPublish(Wavefront* w, int64_t row, int64_t items) {
  // Only ever raised: a late sign from a finished row must not hide the
  // progress of the row that took over its slot, nor undo a stop.
  Wavefront::Slot& slot = w->done[row % w->slots];
  const int64_t value = row * (w->width + 1) + items;
  int64_t seen = slot.value.load();
  while (seen < value && !slot.value.compare_exchange_weak(seen, value)) {
  }
  WakeSleepers(slot);
}

// Pauses a waiter spins before it sleeps: the row above is usually a few
// items ahead, and a short spin catches it without a sleep, while a sleep
// costs nothing while it is far behind.
constexpr int kWavefrontSpins = 200;

bool WavefrontWait(Wavefront* w, int64_t row, int64_t items) {
  if (row < 0 || items <= 0) return !w->stopped.load();
  Wavefront::Slot& slot = w->done[row % w->slots];
  const int64_t target = row * (w->width + 1) + std::min(items, w->width);
  for (int spins = 0; spins < kWavefrontSpins; ++spins) {
    if (slot.value.load(std::memory_order_acquire) >= target) return !w->stopped.load();
    Relax();
  }
  std::unique_lock<std::mutex> hold(slot.lock);
  ++slot.sleepers;
  slot.woken.wait(hold, [&] { return slot.value.load() >= target; });
  --slot.sleepers;
  return !w->stopped.load();
}

void WavefrontStop(Wavefront* w) {
  w->stopped.store(true);
  for (int64_t s = 0; s < w->slots; ++s) w->done[s].value.store(INT64_MAX);
  for (int64_t s = 0; s < w->slots; ++s) WakeSleepers(w->done[s]);
}
